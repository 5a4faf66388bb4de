/*
 * Validates Brazilian registry numbers and codes: CNPJ, CPF, GTIN, state registration, state codes
 * and municipality codes. Small helpers read digit characters, form weighted sums and reduce them
 * modulo 11, and IEState applies each state's length, prefix and check-digit rule through them.
 * The Validar functions return an empty string for a good value and a Portuguese message
 * otherwise. The rest return booleans or look up the kUFs table.
 */
#include "nfe/document_checks.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zunfe {
namespace {

bool AllDigits(std::string_view s) {
    // An empty string does not count as all digits, so every caller that needs digits rejects it.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllEqual(std::string_view s) {
    // True for an empty string; every caller checks the length first.
    return std::all_of(s.begin(), s.end(), [&](char c) { return c == s.front(); });
}

// Takes only the character's offset from '0', so a capital letter counts as 17 or more.
int Digit(std::string_view s, size_t i) {
    return s[i] - '0';
}

// Sum of digit x weight over the first weights.size() digits of s.
template <size_t N>
int WeightedSum(std::string_view s, const std::array<int, N>& weights) {
    int sum = 0;
    for (size_t i = 0; i < N; ++i) sum += Digit(s, i) * weights[i];
    return sum;
}

// The usual modulo-11 digit: 0 for a remainder of 0 or 1, else 11 - remainder.
int Mod11(int sum) {
    int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

// Modulo 11 where 10 and 11 give 0.
int Mod11Max9(int sum) {
    int d = 11 - sum % 11;
    return d >= 10 ? 0 : d;
}

// Code and abbreviation pairs, scanned linearly by UFDoCodigo and CodigoDaUF.
constexpr std::array<std::pair<int, std::string_view>, 27> kUFs{{
    {11, "RO"}, {12, "AC"}, {13, "AM"}, {14, "RR"}, {15, "PA"}, {16, "AP"}, {17, "TO"},
    {21, "MA"}, {22, "PI"}, {23, "CE"}, {24, "RN"}, {25, "PB"}, {26, "PE"}, {27, "AL"},
    {28, "SE"}, {29, "BA"}, {31, "MG"}, {32, "ES"}, {33, "RJ"}, {35, "SP"}, {41, "PR"},
    {42, "SC"}, {43, "RS"}, {50, "MS"}, {51, "MT"}, {52, "GO"}, {53, "DF"},
}};

// Each state's rule over the digits of the registration: 1 right, 0 wrong,
// -1 for an abbreviation that is no state.
int IEState(std::string_view ie, std::string_view uf) {
    auto len = ie.size();
    if (uf == "SP") {
        if (len != 12) return 0;
        // The ninth digit checks the first eight digits and the twelfth checks the first eleven.
        // Each sum is reduced mod 11 and then mod 10, so a remainder of 10 gives 0.
        int d9 = WeightedSum(ie, std::array{1, 3, 4, 5, 6, 7, 8, 10}) % 11 % 10;
        int d12 = WeightedSum(ie, std::array{3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}) % 11 % 10;
        return Digit(ie, 8) == d9 && Digit(ie, 11) == d12;
    }
    if (uf == "MG") {
        if (len != 13) return 0;
        // First digit: the 11 first digits with a 0 after the municipality's
        // three, weights 1 and 2, digits of the products summed, up to a ten.
        std::string s = std::string(ie.substr(0, 3)) + "0" + std::string(ie.substr(3, 8));
        int sum = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            int p = Digit(s, i) * (i % 2 == 0 ? 1 : 2);
            sum += p / 10 + p % 10;
        }
        // Raises the sum to the next ten: a sum of 23 gives 7, and a sum of 30 gives 0.
        int d1 = (10 - sum % 10) % 10;
        int d2 = Mod11(WeightedSum(ie, std::array{3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
        return Digit(ie, 11) == d1 && Digit(ie, 12) == d2;
    }
    if (uf == "RJ") {
        if (len != 8) return 0;
        return Digit(ie, 7) == Mod11(WeightedSum(ie, std::array{2, 7, 6, 5, 4, 3, 2}));
    }
    if (uf == "PR") {
        if (len != 10) return 0;
        int d1 = Mod11(WeightedSum(ie, std::array{3, 2, 7, 6, 5, 4, 3, 2}));
        int d2 = Mod11(WeightedSum(ie, std::array{4, 3, 2, 7, 6, 5, 4, 3, 2}));
        return Digit(ie, 8) == d1 && Digit(ie, 9) == d2;
    }
    if (uf == "RS") {
        if (len != 10) return 0;
        return Digit(ie, 9) == Mod11Max9(WeightedSum(ie, std::array{2, 9, 8, 7, 6, 5, 4, 3, 2}));
    }
    // The weights shared by the nine-digit states, applied to the first eight digits.
    const std::array<int, 8> w9{9, 8, 7, 6, 5, 4, 3, 2};
    if (uf == "SC" || uf == "ES") {
        if (len != 9) return 0;
        return Digit(ie, 8) == Mod11(WeightedSum(ie, w9));
    }
    if (uf == "MA" || uf == "PA") {
        if (len != 9 || ie.substr(0, 2) != (uf == "MA" ? "12" : "15")) return 0;
        return Digit(ie, 8) == Mod11(WeightedSum(ie, w9));
    }
    if (uf == "CE" || uf == "PB" || uf == "PI" || uf == "SE") {
        if (len != 9) return 0;
        return Digit(ie, 8) == Mod11Max9(WeightedSum(ie, w9));
    }
    if (uf == "MS") {
        if (len != 9 || ie.substr(0, 2) != "28") return 0;
        int r = WeightedSum(ie, w9) % 11;
        int d = r == 0 ? 0 : 11 - r;
        return Digit(ie, 8) == (d > 9 ? 0 : d);
    }
    if (uf == "MT") {
        if (len != 11) return 0;
        return Digit(ie, 10) == Mod11(WeightedSum(ie, std::array{3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    }
    if (uf == "AC" || uf == "DF") {
        if (len != 13 || ie.substr(0, 2) != (uf == "AC" ? "01" : "07")) return 0;
        int d1 = Mod11Max9(WeightedSum(ie, std::array{4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
        int d2 = Mod11Max9(WeightedSum(ie, std::array{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
        return Digit(ie, 11) == d1 && Digit(ie, 12) == d2;
    }
    if (uf == "AL" || uf == "RN") {
        // (sum x 10) mod 11, 10 giving 0; RN also has a ten-digit form.
        if (uf == "AL" && (len != 9 || ie.substr(0, 2) != "24")) return 0;
        if (uf == "RN" && ((len != 9 && len != 10) || ie.substr(0, 2) != "20")) return 0;
        int sum = 0;
        // Weights run from the length down to 2 over all but the last digit, so nine digits take
        // 9..2 and ten digits take 10..2.
        for (size_t i = 0; i + 1 < len; ++i) sum += Digit(ie, i) * static_cast<int>(len - i);
        int d = sum * 10 % 11;
        return Digit(ie, len - 1) == (d == 10 ? 0 : d);
    }
    if (uf == "AP") {
        if (len != 9 || ie.substr(0, 2) != "03") return 0;
        // The first eight digits, read as a number, pick the constants. Up to 3017000 p is 5. Up
        // to 3019022 p is 9 and a result of 11 gives 1. Above that both stay 0.
        const long n = std::stol(std::string(ie.substr(0, 8)));
        int p = 0, dz = 0;  // ranges set by the state
        if (n <= 3017000) {
            p = 5;
        } else if (n <= 3019022) {
            p = 9;
            dz = 1;
        }
        int d = 11 - (p + WeightedSum(ie, w9)) % 11;
        if (d == 10) d = 0;
        if (d == 11) d = dz;
        return Digit(ie, 8) == d;
    }
    if (uf == "AM") {
        if (len != 9) return 0;
        int sum = WeightedSum(ie, w9);
        // A sum below 11 gives its complement directly instead of the modulo rule.
        int d = sum < 11 ? 11 - sum : Mod11(sum);
        return Digit(ie, 8) == d;
    }
    if (uf == "BA") {
        if (len != 8 && len != 9) return 0;
        // Modulo 10 or 11 by the first (eight digits) or second (nine) digit;
        // the last digit is computed first and enters the other one.
        const int lead = Digit(ie, len == 8 ? 0 : 1);
        const bool m10 = lead != 6 && lead != 7 && lead != 9;
        auto dv = [&](int sum) {
            if (m10) return (10 - sum % 10) % 10;
            int r = sum % 11;
            return r < 2 ? 0 : 11 - r;
        };
        const size_t base = len - 2;
        int s2 = 0, s1 = 0;
        // The last digit uses weights base+1 down to 2 over the base digits. The digit before it
        // then uses weights base+2 down to 3, plus the last digit times 2.
        for (size_t i = 0; i < base; ++i) s2 += Digit(ie, i) * static_cast<int>(base + 1 - i);
        const int d2 = dv(s2);
        for (size_t i = 0; i < base; ++i) s1 += Digit(ie, i) * static_cast<int>(base + 2 - i);
        const int d1 = dv(s1 + d2 * 2);
        return Digit(ie, len - 2) == d1 && Digit(ie, len - 1) == d2;
    }
    if (uf == "GO") {
        if (len != 9) return 0;
        const std::string_view pre = ie.substr(0, 2);
        // The accepted prefixes are 10, 11, 15 and 20 to 29; comparing two-digit views orders them
        // like numbers.
        if (pre != "10" && pre != "11" && pre != "15" && !(pre >= "20" && pre <= "29")) return 0;
        int r = WeightedSum(ie, w9) % 11;
        const long n = std::stol(std::string(ie.substr(0, 8)));
        // A remainder of 0 gives 0. A remainder of 1 gives 1 only for bases 10103105 to 10119997,
        // and 0 elsewhere. Any other remainder gives 11 minus it.
        int d = r == 0 ? 0 : r == 1 ? (n >= 10103105 && n <= 10119997 ? 1 : 0) : 11 - r;
        return Digit(ie, 8) == d;
    }
    if (uf == "PE") {
        if (len != 9) return 0;
        int d1 = Mod11(WeightedSum(ie, std::array{8, 7, 6, 5, 4, 3, 2}));
        int d2 = Mod11(WeightedSum(ie, w9));
        return Digit(ie, 7) == d1 && Digit(ie, 8) == d2;
    }
    if (uf == "RO") {
        if (len != 14) return 0;
        int d = 11 - WeightedSum(ie, std::array{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
        // 11 minus the remainder runs from 1 to 11, and 10 and 11 wrap to 0 and 1.
        return Digit(ie, 13) == (d >= 10 ? d - 10 : d);
    }
    if (uf == "RR") {
        if (len != 9 || ie.substr(0, 2) != "24") return 0;
        // The check digit is the weighted sum mod 9, not a modulo-11 digit.
        return Digit(ie, 8) == WeightedSum(ie, std::array{1, 2, 3, 4, 5, 6, 7, 8}) % 9;
    }
    if (uf == "TO") {
        // The old eleven-digit form carries a two-digit type (01, 02, 03, 99)
        // in the third and fourth places that the check skips.
        std::string s(ie);
        if (len == 11) {
            const std::string tipo = s.substr(2, 2);
            if (tipo != "01" && tipo != "02" && tipo != "03" && tipo != "99") return 0;
            // Once the type is removed, the old form is nine digits and is checked like the new
            // one.
            s.erase(2, 2);
        } else if (len != 9) {
            return 0;
        }
        return Digit(s, 8) == Mod11(WeightedSum(s, w9));
    }
    // Any abbreviation outside every branch, "EX" included, lands here.
    return -1;
}

}  // namespace

std::string OnlyDigits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// Since 2026 the first twelve positions may be letters: each character counts
// as its code minus 48 ("A" is 17), so the numeric CNPJ keeps its digits.
bool CnpjValido(std::string_view d) {
    // Only the last two characters must be digits. The size check comes first, so the substring is
    // never short.
    if (d.size() != 14 || !AllDigits(d.substr(12)) || AllEqual(d)) return false;
    for (char c : d.substr(0, 12))
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
    int d1 = Mod11(WeightedSum(d, std::array{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    int d2 = Mod11(WeightedSum(d, std::array{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    return Digit(d, 12) == d1 && Digit(d, 13) == d2;
}

bool CpfValido(std::string_view d) {
    if (d.size() != 11 || !AllDigits(d) || AllEqual(d)) return false;
    int d1 = Mod11(WeightedSum(d, std::array{10, 9, 8, 7, 6, 5, 4, 3, 2}));
    int d2 = Mod11(WeightedSum(d, std::array{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    return Digit(d, 9) == d1 && Digit(d, 10) == d2;
}

std::string ValidarCNPJ(std::string_view text) {
    return CnpjValido(text) ? "" : "CNPJ inválido";
}
std::string ValidarCPF(std::string_view text) {
    return CpfValido(text) ? "" : "CPF inválido";
}

std::string ValidarGTIN(std::string_view code) {
    const size_t n = code.size();
    if (!AllDigits(code) || (n != 8 && n != 12 && n != 13 && n != 14)) return "GTIN inválido";
    int sum = 0;
    // Weights 3, 1, 3, ... from the digit left of the check digit leftwards.
    for (size_t i = 0; i + 1 < n; ++i) sum += Digit(code, n - 2 - i) * (i % 2 == 0 ? 3 : 1);
    // For "96385074": 7x3 + 0x1 + 5x3 + 8x1 + 3x3 + 6x1 + 9x3 = 86, and (10 - 6) % 10 = 4 matches
    // the last digit.
    return Digit(code, n - 1) == (10 - sum % 10) % 10 ? "" : "GTIN inválido";
}

std::string ValidarIE(std::string_view ie, std::string_view uf) {
    // "ISENTO" passes without any state rule; any other non-digit text, the empty string included,
    // fails.
    if (ie == "ISENTO") return "";
    if (!AllDigits(ie)) return "Inscrição Estadual inválida";
    // IEState's -1 for an unknown abbreviation is not 0, so such a registration passes.
    return IEState(ie, uf) == 0 ? "Inscrição Estadual inválida" : "";
}

bool CodigoUFValido(int cUF) {
    // 90 and 91 pass alongside the 27 codes of kUFs.
    return cUF == 90 || cUF == 91 || !UFDoCodigo(cUF).empty();
}

std::string_view UFDoCodigo(int cUF) {
    for (const auto& [code, uf] : kUFs)
        if (code == cUF) return uf;
    return {};
}

int CodigoDaUF(std::string_view uf) {
    for (const auto& [code, sigla] : kUFs)
        if (sigla == uf) return code;
    // Returns 0 for an unknown abbreviation, which SiglaUFValida treats as invalid.
    return 0;
}

bool SiglaUFValida(std::string_view uf) {
    return uf == "EX" || CodigoDaUF(uf) != 0;
}

bool CodigoMunicipioValido(int cMun) {
    constexpr std::array kExcecoes{2201919, 2202251, 2201988, 2611533, 3117836,
                                   3152131, 4305871, 5203939, 5203962};
    // 9999999 passes before the range check.
    if (cMun == 9999999) return true;
    if (cMun < 1000000 || cMun > 9999999) return false;
    // The listed codes pass without the check digit.
    if (std::find(kExcecoes.begin(), kExcecoes.end(), cMun) != kExcecoes.end()) return true;
    // The first two digits must be a state code from kUFs; 90 and 91 pass CodigoUFValido but are
    // refused here.
    if (!CodigoUFValido(cMun / 100000) || cMun / 100000 >= 90) return false;
    std::string s = std::to_string(cMun);
    int sum = 0;
    // Digits one to six take weights 1 and 2, and the digits of each product are added. The
    // seventh digit raises the sum to the next ten: 3550308 gives 3 + 1 + 5 + 0 + 3 + 0 = 12 and
    // check digit 8.
    for (size_t i = 0; i < 6; ++i) {
        int p = Digit(s, i) * (i % 2 == 0 ? 1 : 2);
        sum += p / 10 + p % 10;
    }
    return Digit(s, 6) == (10 - sum % 10) % 10;
}

}  // namespace zunfe
