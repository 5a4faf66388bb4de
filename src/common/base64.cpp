/*
 * Encodes bytes to Base64 with OpenSSL's block encoder, optionally split into MIME lines, and
 * decodes Base64 text. Decoding first drops every character outside the alphabet, including any
 * "=" already present. It then rebuilds the padding and subtracts it from the decoder's byte
 * count.
 */
#include "common/base64.h"

#include <openssl/evp.h>

namespace zunfe {

std::string Base64Encode(std::string_view bytes) {
    // Four characters for each started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string Base64EncodeMime(std::string_view bytes) {
    std::string flat = Base64Encode(bytes);
    std::string out;
    // Slices the flat text into 76-character pieces: 100 characters become 76, CR LF, then 24.
    for (std::size_t i = 0; i < flat.size(); i += 76) {
        if (i > 0) out += "\r\n";
        out += flat.substr(i, 76);
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            clean.push_back(c);
    // Padding is rebuilt so that a value cut anywhere still decodes what it holds.
    while (clean.size() % 4 == 1) clean.pop_back();
    // Pads to a multiple of four: 6 clean characters get pad 2, making 8.
    std::size_t pad = (4 - clean.size() % 4) % 4;
    clean.append(pad, '=');
    std::string out(clean.size() / 4 * 3, '\0');
    // Empty input returns before the decoder is called.
    if (clean.empty()) return {};
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    // A negative count means the decoder rejected the text, which gives an empty result.
    if (n < 0) return {};
    // The decoder counts three bytes per group, padding included. With 8 characters it reports 6,
    // and 6 - 2 leaves the 4 real bytes.
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

}  // namespace zunfe
