#pragma once
#include <optional>
#include <string_view>

namespace zunfe {

// Texts compiled into the program (resources/, turned into code at build time); nullopt for a
// name the program does not carry. Names compare without regard to letter case.
std::optional<std::string_view> RecursoEmbutido(std::string_view nome);

// Defined by the generated source of resources/ZuNFeServicos.ini.
std::string_view RecursoZuNFeServicos();

}  // namespace zunfe
