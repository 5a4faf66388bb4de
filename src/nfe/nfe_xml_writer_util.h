/*
 * Inline helpers for the NF-e writer: enum-to-text conversion, widening an int to 64 bits, a
 * positive-money test and a UTF-8 character count.
 */
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/money.h"
#include "nfe/nfe_enums.h"
#include "nfe/zu_xml_writer.h"

// Small helpers shared by the NF-e writer's source files.
namespace zunfe::writer_detail {

using T = TZuTipoCampo;

inline constexpr const char* kXProdHomologacao =
    "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

template <class E>
std::string Code(E e) {
    return std::string(EnumToStr(e));
}
inline int64_t I(int32_t v) {
    return v;
}
inline bool Pos(Money m) {
    return m > Money();
}
// Counts code points by skipping continuation bytes of the form 10xxxxxx, so "ção" is five bytes
// but three characters.
inline size_t Utf8Chars(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace zunfe::writer_detail
