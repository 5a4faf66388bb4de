/*
 * Converts text between UTF-8 and Windows-1252 with iconv, never failing on bad characters, and
 * offers small text helpers. Each direction keeps one converter per thread, opened on first use.
 * Convert resets that converter's state, then converts through a fixed buffer. For each
 * unconvertible or broken character it emits "?" and skips past it. Trim, UpperAscii and
 * EscaparXml work byte by byte with no conversion.
 */
#include "common/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace zunfe {
namespace {

// Owns one iconv descriptor; copying is deleted so it is closed exactly once.
struct Iconv {
    iconv_t cd;
    Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {
        if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv indisponível");
    }
    ~Iconv() { iconv_close(cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
};

// Converts, replacing every sequence the target cannot hold with "?" and
// skipping invalid input bytes, so a log line is never lost to one character.
std::string Convert(Iconv& conv, std::string_view in, std::size_t skipWidth) {
    std::string out;
    out.reserve(in.size() + in.size() / 4);
    // Clears any state left in this thread's converter by a previous call.
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        // iconv advances src and dst; on failure src points at the offending byte.
        std::size_t r = iconv(conv.cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        if (r == static_cast<std::size_t>(-1)) {
            // E2BIG only means the buffer filled; its bytes are already appended, so the loop
            // simply goes on.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: one unconvertible or broken character.
            out.push_back('?');
            std::size_t skip = 1;
            if (skipWidth > 1) {
                unsigned char c = static_cast<unsigned char>(*src);
                // The UTF-8 lead byte gives the sequence length: 0xC3 skips 2, 0xE2 skips 3, a
                // stray continuation byte skips 1.
                skip = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            }
            // Keeps a truncated sequence at the end of the input from running past it.
            skip = std::min(skip, srcLeft);
            src += skip;
            srcLeft -= skip;
        }
    }
    return out;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
    // thread_local because a descriptor carries conversion state and is not shared between
    // threads.
    thread_local Iconv conv("WINDOWS-1252", "UTF-8");
    return Convert(conv, utf8, 4);
}

std::string AnsiToUtf8(std::string_view ansi) {
    thread_local Iconv conv("UTF-8", "WINDOWS-1252");
    // Every Windows-1252 character is one byte, so one byte is skipped.
    return Convert(conv, ansi, 1);
}

std::string Trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    // Text made only of blanks gives an empty string.
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string EscaparXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // The apostrophe, like every other character, passes through unchanged.
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace zunfe
