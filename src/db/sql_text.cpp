/*
 * Helpers for statement and message text: SQL quoting, digit checks, UTF-8 aware cutting and
 * counting, and line-break and control-character cleanup.
 */
#include "db/sql_text.h"

namespace zunfe {

std::string Quoted(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        // A quote is written twice, so O'Brien becomes 'O''Brien'.
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

bool IsDigits(std::string_view value) {
    if (value.empty()) return false;
    for (char c : value)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsDigitList(std::string_view value) {
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        // Each comma-separated piece must pass IsDigits, so an empty piece fails: "1,3" passes,
        // while "1,,3", ",1" and "1," do not.
        if (!IsDigits(value.substr(start,
                                   comma == std::string_view::npos ? std::string_view::npos : comma - start)))
            return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

static bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

std::string Utf8Left(std::string_view text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(static_cast<unsigned char>(text[i]))) continue;
        // Stops at the lead byte of character count+1: "ação" with count 2 returns "aç", whose
        // second character takes two bytes.
        if (chars == count) return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

std::size_t Utf8Length(std::string_view text) {
    std::size_t chars = 0;
    for (char c : text)
        if (!IsContinuation(static_cast<unsigned char>(c))) ++chars;
    return chars;
}

std::string RemoveLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') continue;
        // A CR is dropped only when an LF follows, and that LF is dropped on the next step, so CR
        // LF goes as a whole.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::string ShownValue(std::string_view value) {
    std::string out = Utf8Left(value, 60);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

}  // namespace zunfe
