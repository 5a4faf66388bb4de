#pragma once
#include <string>
#include <string_view>

namespace zunfe {

// A quoted SQL literal, embedded single quotes doubled.
std::string Quoted(std::string_view value);

// True for a non-empty text of ASCII digits only: the only form in which an
// order number (or any other value written unquoted) may reach a statement.
bool IsDigits(std::string_view value);

// Digits separated by commas ("1,3,5"): the only form in which the range setting
// `faixa` may be written into a queue selection.
bool IsDigitList(std::string_view value);

// The first `count` characters of UTF-8 text (never splits a character).
std::string Utf8Left(std::string_view text, std::size_t count);
std::size_t Utf8Length(std::string_view text);

// Removes every CR LF and every LF (a lone CR stays, as the ERP always did).
std::string RemoveLineBreaks(std::string_view text);

// A value shown inside an error text: control characters become blanks and
// long values are cut, so a hostile value cannot forge log lines.
std::string ShownValue(std::string_view value);

}  // namespace zunfe
