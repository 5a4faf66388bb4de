#pragma once
#include <string>
#include <string_view>

namespace zunfe {

std::string Base64Encode(std::string_view bytes);
// MIME style: lines of 76 characters separated by CR LF, none after the last.
std::string Base64EncodeMime(std::string_view bytes);
// Characters outside the Base64 alphabet (line breaks, blanks) are skipped.
std::string Base64Decode(std::string_view text);

}  // namespace zunfe
