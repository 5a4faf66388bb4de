/*
 * Implements the authority's small text rules, with no state of their own. It covers state lookup
 * in a fixed table, the fixed-offset date-time the authority prints and the only form it accepts
 * back, the modulo-11 check digits of access keys and CNPJs, and the reduction of free text to a
 * reason the answer schemas accept. Date conversions go through time_t in UTC with the offset
 * applied by hand, so the host's time zone never enters.
 */
#include "sim/sim_text.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace zunfe::sim {
namespace {

struct UfInfo {
    std::string_view uf;
    int codigo;
};

constexpr std::array<UfInfo, 27> kUfs{{
    {"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17},
    {"MA", 21}, {"PI", 22}, {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27},
    {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32}, {"RJ", 33}, {"SP", 35}, {"PR", 41},
    {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53},
}};

// Linear scan of the 27 entries. The match is exact and case-sensitive, so "sp" is not found.
const UfInfo* Find(std::string_view uf) {
    for (const auto& u : kUfs)
        if (u.uf == uf) return &u;
    return nullptr;
}

}  // namespace

int CodigoUF(std::string_view uf) {
    const UfInfo* u = Find(uf);
    return u ? u->codigo : 0;
}

int OffsetAutorizador(std::string_view uf) {
    // Any other text, unknown abbreviations included, gets -180.
    return uf == "AM" || uf == "MS" || uf == "MT" ? -240 : -180;
}

std::string DataHoraUF(SimClock::time_point when, int offsetMinutes) {
    // Shifting the instant by the offset and formatting it as UTC gives that zone's wall clock:
    // 13:15 UTC with -180 prints 10:15 with the suffix -03:00.
    const std::time_t t = SimClock::to_time_t(when) + offsetMinutes * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int off = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offsetMinutes < 0 ? '-' : '+',
                  off / 60, off % 60);
    return buf;
}

bool LerDataHora(std::string_view text, SimClock::time_point& when) {
    // YYYY-MM-DDThh:mm:ss then +hh:mm or -hh:mm; nothing else.
    static constexpr std::string_view kForma = "0000-00-00T00:00:00+00:00";
    if (text.size() != kForma.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char f = kForma[i], c = text[i];
        // Each position is checked against the template. A '0' demands a digit, the '+' slot takes
        // '+' or '-', and every other character must match exactly.
        if (f == '0' ? (c < '0' || c > '9') : f == '+' ? (c != '+' && c != '-') : c != f) return false;
    }
    auto num = [&](size_t pos, size_t len) {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    std::tm tm{};
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(5, 2) - 1;
    tm.tm_mday = num(8, 2);
    tm.tm_hour = num(11, 2);
    tm.tm_min = num(14, 2);
    tm.tm_sec = num(17, 2);
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return false;
    // The offset is in minutes, signed by the character at index 19. Subtracting it from the
    // fields read as UTC gives the instant, so 10:15 at -03:00 becomes 13:15 UTC.
    const int offset = (num(20, 2) * 60 + num(23, 2)) * (text[19] == '-' ? -1 : 1);
    when = SimClock::from_time_t(timegm(&tm) - offset * 60);
    return true;
}

bool SoDigitos(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int DigitoChave(std::string_view first43) {
    // Weights 2 to 9 repeat from the rightmost digit leftwards. A remainder of 0 or 1 gives 0,
    // otherwise the digit is 11 minus the remainder: a sum of 105 leaves 6 and gives 5.
    int soma = 0, peso = 2;
    for (auto it = first43.rbegin(); it != first43.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

bool ChaveValida(std::string_view chave) {
    // Size and digits are checked first, because the digit sum assumes every character is '0' to
    // '9'.
    return chave.size() == 44 && SoDigitos(chave) && DigitoChave(chave.substr(0, 43)) == chave[43] - '0';
}

bool CnpjValido(std::string_view cnpj) {
    // Requires fourteen digits that are not all the same; a run of one repeated digit is refused
    // before any check digit is computed.
    if (cnpj.size() != 14 || !SoDigitos(cnpj) || cnpj.find_first_not_of(cnpj[0]) == std::string_view::npos)
        return false;
    auto digito = [&](size_t n) {
        int soma = 0, peso = 2;
        for (size_t i = n; i-- > 0;) {
            soma += (cnpj[i] - '0') * peso;
            peso = peso == 9 ? 2 : peso + 1;
        }
        const int resto = soma % 11;
        return resto < 2 ? 0 : 11 - resto;
    };
    // The first check digit weighs digits 0 to 11. The second weighs digits 0 to 12, including the
    // first check digit. Both use weights 2 to 9 from the right.
    return digito(12) == cnpj[12] - '0' && digito(13) == cnpj[13] - '0';
}

std::string TextoMotivo(std::string_view text) {
    // Decode UTF-8 code points; keep those from U+0020 to U+00FF, the rest
    // (line breaks, typographic quotes of validator messages) become blanks.
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size() && chars < 255;) {
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned cp = 0;
        size_t len = 1;
        // Two-byte sequences are decoded fully. Three- and four-byte ones get 0x2000, a value
        // above 0xFF, since they only need to be blanked. A stray continuation byte or a truncated
        // pair leaves cp at 0 and also becomes a blank.
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0 && i + 1 < text.size())
            cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F), len = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = 0x2000, len = 3;
        else if ((c & 0xF8) == 0xF0)
            cp = 0x2000, len = 4;
        i += len;
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > 0xFF) cp = ' ';
        // Blanks collapse: none at the start and never two in a row.
        if (cp == ' ' && (out.empty() || out.back() == ' ')) continue;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            // Code points 0xA0 to 0xFF are re-encoded as two UTF-8 bytes, so the output stays
            // UTF-8 while each one counts as a single character.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        ++chars;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // A text that is empty or all blanks becomes "-", so the reason is never empty.
    return out.empty() ? "-" : out;
}

}  // namespace zunfe::sim
