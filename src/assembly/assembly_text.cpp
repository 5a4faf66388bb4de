/*
 * Text helpers for the invoice assembly. A small UTF-8 decoder walks the input one character at a
 * time, and each public function either maps a character to an ASCII replacement or copies its
 * original bytes. FoldUpper and NormalizarTextoItem share that walk, while ReplaceAll does the
 * substitutions the other functions build on.
 */
#include "assembly/assembly_text.h"

#include <cstdint>

namespace zunfe {

namespace {

// Decodes one UTF-8 character at text[i]; advances i. Invalid bytes come back
// as themselves (a Windows-1252 byte that slipped through stays untouched).
char32_t NextChar(std::string_view text, std::size_t& i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte sets how many continuation bytes follow: 0xF0 and up three, 0xE0 two, 0xC0
    // one. When the text ends before all of them, or one is not of the form 10xxxxxx, the byte
    // stands alone. For example, C3 A9 gives (0x03 << 6) | 0x29 = U+00E9 with length 2.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (b < 0x80 || i + extra >= text.size() + (extra ? 0 : 1)) extra = 0;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) {
        const auto cb = static_cast<unsigned char>(text[i + k]);
        if ((cb & 0xC0) != 0x80) {
            extra = 0;
            c = b;
            break;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    length = static_cast<std::size_t>(extra) + 1;
    i += length;
    return c;
}

// Base letter of a Latin-1 accented letter, or 0.
char BaseLetter(char32_t c) {
    static constexpr std::string_view kUpper =
        "AAAAAAACEEEEIIII"
        "DNOOOOOxOUUUUYTs";  // U+00C0..U+00DF
    static constexpr std::string_view kLower =
        "aaaaaaaceeeeiiii"
        "dnooooo/ouuuuyty";  // U+00E0..U+00FF
    // The tables are indexed by c minus 0xC0 or 0xE0, so U+00C9 gives kUpper[9], 'E'. The code
    // points skipped here return 0, so callers copy them unchanged.
    if (c >= 0xC0 && c <= 0xDF && c != 0xD7 && c != 0xDE && c != 0xDF) return kUpper[c - 0xC0];
    if (c >= 0xE0 && c <= 0xFF && c != 0xF7 && c != 0xFE) return kLower[c - 0xE0];
    return 0;
}

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // An empty pattern would match at every position, so the text comes back as is. Matches are
    // found left to right without overlap, and the search resumes after each one.
    if (from.empty()) return std::string(text);
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(text.substr(pos));
    return out;
}

std::string CollapseDoubleBlanks(std::string_view text) {
    return ReplaceAll(text, "  ", " ");
}

std::string FoldUpper(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0, len = 0; i < utf8.size();) {
        const std::size_t start = i;
        const char32_t c = NextChar(utf8, i, len);
        char base = BaseLetter(c);
        // ASCII passes through and is upper-cased like the base letters. Every other character
        // keeps its original bytes, so «São Paulo» becomes «SAO PAULO».
        if (base == 0 && c < 0x80) base = static_cast<char>(c);
        if (base != 0) {
            out += (base >= 'a' && base <= 'z') ? static_cast<char>(base - 'a' + 'A') : base;
        } else {
            out.append(utf8.substr(start, len));
        }
    }
    return out;
}

std::string NormalizarTextoItem(std::string_view utf8) {
    // The ERP's own table, character for character.
    static constexpr std::u32string_view kFrom = U"ÁÀÃÄÂÉÈËÊÍÌÏÎÓÒÕÖÔÚÙÜÛÇáàãäâéèëêíìïîóòõöôúùüûç/";
    static constexpr std::string_view kTo = "AAAAAEEEEIIIIOOOOOUUUUCaaaaaeeeeiiiiooooouuuuc_";
    static_assert(kFrom.size() == kTo.size());
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0, len = 0; i < utf8.size();) {
        const std::size_t start = i;
        const char32_t c = NextChar(utf8, i, len);
        // Lower case stays lower case here, unlike FoldUpper: «Ação/x» becomes «Acao_x».
        const std::size_t at = kFrom.find(c);
        if (at != std::u32string_view::npos)
            out += kTo[at];
        else if (c == U',')
            out += ' ';
        else
            out.append(utf8.substr(start, len));
    }
    return CollapseDoubleBlanks(out);
}

}  // namespace zunfe
