#pragma once
#include <string>
#include <string_view>

// Internal text is UTF-8; the settings file keeps the Windows-1252 code page
// that Brazilian installations of the ERP use. Log files are UTF-8.
namespace zunfe {

// Characters outside Windows-1252 become "?".
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

std::string Trim(std::string_view text);
std::string UpperAscii(std::string_view text);

// Text for an XML element or attribute value: "&", "<", ">" and '"' as entities.
std::string EscaparXml(std::string_view text);

}  // namespace zunfe
