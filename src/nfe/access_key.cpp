/*
 * Builds NF-e access keys. MontarChaveAcesso joins the zero-padded parts and appends the digit
 * from CalcularDigitoChave. The numeric code comes either from SortearCodigoNumerico, whose draws
 * are filtered through CodigoNumericoPermitido, or from CalcularCNF, which derives it from the
 * invoice number.
 */
#include "nfe/access_key.h"

#include <array>
#include <cstdio>
#include <random>

#include "common/engine_error.h"
#include "nfe/document_checks.h"

namespace zunfe {
namespace {

// Pads the absolute value on the left. A value wider than width is kept whole, which makes the key
// too long and trips the size check.
std::string ZeroPad(long long value, int width) {
    std::string s = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
    return s;
}

std::string PadDigits(std::string digits, size_t width) {
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

}  // namespace

int CalcularDigitoChave(std::string_view digits43) {
    int sum = 0, weight = 2;
    for (auto it = digits43.rbegin(); it != digits43.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    int r = sum % 11;
    // A remainder of 5 gives 6, while remainders of 0 and 1 give 0.
    return r < 2 ? 0 : 11 - r;
}

std::string MontarChaveAcesso(const DadosChaveAcesso& d) {
    std::string key = ZeroPad(d.cUF, 2) + ZeroPad(d.dEmi.year % 100, 2) + ZeroPad(d.dEmi.month, 2) +
                      PadDigits(OnlyDigits(d.documento), 14) + ZeroPad(d.modelo, 2) + ZeroPad(d.serie, 3) +
                      ZeroPad(d.nNF, 9) + std::string(EnumToStr(d.tpEmis)) + ZeroPad(d.cNF, 8);
    // The total is 43 only when every part fits its width and the emission type adds exactly one
    // character.
    if (key.size() != 43)
        throw EZuDFeException("Erro ao gerar a chave de acesso: valores fora do tamanho da chave (" + key +
                              ")");
    return key + std::to_string(CalcularDigitoChave(key));
}

bool CodigoNumericoPermitido(int cNF, int nNF) {
    static constexpr std::array<int, 20> kProibidos{
        0,        11111111, 22222222, 33333333, 44444444, 55555555, 66666666, 77777777, 88888888, 99999999,
        12345678, 23456789, 34567890, 45678901, 56789012, 67890123, 78901234, 89012345, 90123456, 1234567};
    if (cNF == nNF) return false;
    for (int p : kProibidos)
        if (cNF == p) return false;
    return true;
}

int SortearCodigoNumerico(int nNF) {
    // One generator per thread: notes are generated on several at once.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> below(0, 99999998);
    int code;
    do code = below(generator);
    while (!CodigoNumericoPermitido(code, nNF));
    return code;
}

int CalcularCNF(int nNF) {
    const std::string n = std::to_string(nNF);
    std::string s;
    // For nNF = 1, s starts as ten '1's. The first pass sums 1x2 + ... + 1x10 = 54, and 54 % 11 =
    // 10 puts "10" in front. Nine such passes prepend remainders, and the first eight characters
    // are read as the code, so leading zeros vanish.
    for (int i = 0; i < 10; ++i) s += n;
    for (int pass = 0; pass < 9; ++pass) {
        int sum = 0;
        for (int i = 1; i <= 9 && i <= static_cast<int>(s.size()); ++i) sum += (s[i - 1] - '0') * (i + 1);
        s = std::to_string(sum % 11) + s;
    }
    return std::stoi(s.substr(0, 8));
}

}  // namespace zunfe
