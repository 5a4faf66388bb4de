set(ZUNFE_WARNINGS -Wall -Wextra -Werror)
# GCC 12 reports false -Wrestrict overlaps inside std::string at -O2 (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ZUNFE_WARNINGS -Wno-restrict)
endif()

# zunfe_layer(<name> [DEPS targets...]): the library target zunfe_<name> made of
# every .cpp in the calling folder. A folder without sources yet is an
# INTERFACE target so the link direction holds from the start.
function(zunfe_layer name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(zunfe_${name} STATIC ${sources})
    target_compile_options(zunfe_${name} PRIVATE ${ZUNFE_WARNINGS})
    target_include_directories(zunfe_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(zunfe_${name} PUBLIC ${L_DEPS})
  else()
    add_library(zunfe_${name} INTERFACE)
    target_include_directories(zunfe_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(zunfe_${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# zunfe_program(<name> SOURCES files... DEPS targets...)
function(zunfe_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_compile_options(${name} PRIVATE ${ZUNFE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${P_DEPS})
  add_dependencies(${name} reference_data)
endfunction()

# zunfe_tests(LABEL <label> DEPS targets... [TIMEOUT seconds])
# Every *_test.cpp of the calling folder becomes its own GoogleTest program
# test_<folder>_<file>, so one broken file never blocks the others; every TEST
# becomes a ctest case with the folder's label.
function(zunfe_tests)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "DEPS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    set(name test_${folder}_${stem})
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE ${ZUNFE_WARNINGS})
    target_link_libraries(${name} PRIVATE ${T_DEPS} zunfe_test_support GTest::gmock GTest::gtest_main)
    add_dependencies(${name} reference_data)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endforeach()
endfunction()

# Copies the reference data installed by scripts/setup beside the executables.
function(zunfe_reference_data)
  add_custom_target(reference_data
    COMMAND ${CMAKE_COMMAND} -DSRC=${ZUNFE_DATA_DIR} -DDST=${CMAKE_BINARY_DIR}/bin
            -P ${CMAKE_SOURCE_DIR}/cmake/CopyReferenceData.cmake
    COMMENT "Copying Schemas and MunIBGE beside the executables")
endfunction()
