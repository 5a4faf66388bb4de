/*
 * Turns the trimmed text of one element into an integer, a Money amount, a double, a date and
 * time, a time alone or a zone offset. Each public reader gives a zero value on empty text and an
 * empty optional on text it refuses, so its caller chooses whether to throw. The numeric readers
 * check the text's shape with DecimalBemFormado before parsing. The date reader splits the date
 * from the time, checks the calendar with DiasNoMes and passes the time to LerHorario, which
 * LerHora also uses.
 */
#include "nfe/nfe_xml_reader_campos.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "common/text_encoding.h"

namespace zunfe {
namespace {

bool SoDigitos(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The from_chars result is ignored, so on text it cannot read v keeps 0; callers pass only text
// already checked with SoDigitos.
int Numero(std::string_view digitos) {
    int v = 0;
    std::from_chars(digitos.data(), digitos.data() + digitos.size(), v);
    return v;
}

// "[-+]digits[.digits]" (either side of the point may be empty, not both).
// Money keeps 14 integer digits at most; a longer text is refused rather than
// overflowing.
bool DecimalBemFormado(std::string_view s, size_t maxDigitosInteiros) {
    // Trace for "-0012.50" with a limit of 14: the sign is skipped, inteiro is "0012" and fracao
    // is 2, so two significant digits pass. "5." passes, but "." alone does not.
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t inicio = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    std::string_view inteiro = s.substr(inicio, i - inicio);
    size_t fracao = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        size_t f = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        fracao = i - f;
    }
    if (i != s.size() || (inteiro.empty() && fracao == 0)) return false;
    size_t zeros = inteiro.find_first_not_of('0');
    size_t significativos = zeros == std::string_view::npos ? 0 : inteiro.size() - zeros;
    return significativos <= maxDigitosInteiros;
}

int DiasNoMes(int ano, int mes) {
    // mes must already be 1..12; LerDataHora checks the month before it calls here, so the index
    // stays in range.
    static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    return mes == 2 && bissexto ? 29 : kDias[mes - 1];
}

// "hh:nn" or "hh:nn:ss", a fraction of second ignored.
bool LerHorario(std::string_view t, LocalDateTime& d) {
    if (auto ponto = t.find('.'); ponto != std::string_view::npos) t = t.substr(0, ponto);
    // An empty time leaves the time fields of d as they were and still succeeds.
    if (t.empty()) return true;
    if (t.size() != 5 && t.size() != 8) return false;
    if (t[2] != ':' || (t.size() == 8 && t[5] != ':')) return false;
    std::string_view h = t.substr(0, 2), n = t.substr(3, 2), s = t.size() == 8 ? t.substr(6, 2) : "00";
    if (!SoDigitos(h) || !SoDigitos(n) || !SoDigitos(s)) return false;
    d.hour = Numero(h);
    d.minute = Numero(n);
    d.second = Numero(s);
    return d.hour < 24 && d.minute < 60 && d.second < 60;
}

}  // namespace

std::optional<int64_t> LerInteiro(std::string_view texto) {
    const std::string s = Trim(texto);
    if (s.empty()) return 0;
    int64_t v = 0;
    // from_chars takes a leading "-" but not "+". A value beyond 64 bits gives an error code
    // instead of a wrapped number.
    auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || fim != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<Money> LerValor(std::string_view texto) {
    const std::string s = Trim(texto);
    if (s.empty()) return Money();
    Money m;
    if (!DecimalBemFormado(s, 14) || !Money::TryParse(s, m)) return std::nullopt;
    return m;
}

std::optional<double> LerDecimal(std::string_view texto) {
    std::string s = Trim(texto);
    if (s.empty()) return 0.0;
    if (!DecimalBemFormado(s, std::numeric_limits<size_t>::max())) return std::nullopt;
    // from_chars for double does not take a leading "+", so it is dropped here; a "-" stays.
    if (s[0] == '+') s.erase(0, 1);
    double v = 0;
    auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc{} || fim != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<LocalDateTime> LerDataHora(std::string_view texto) {
    // Uppercasing lets a lowercase "t" act as the separator. Every "Z" is removed, so a UTC mark
    // never reaches the time check.
    std::string s = UpperAscii(Trim(texto));
    std::erase(s, 'Z');
    if (s.empty()) return LocalDateTime{};

    const size_t sep = s.find_first_of("T ");
    std::string data = s.substr(0, std::min(sep, s.size()));
    const std::string resto = sep == std::string::npos ? std::string() : s.substr(sep + 1);
    if (data.size() > 10) data.resize(10);
    std::replace(data.begin(), data.end(), '-', '/');

    std::vector<std::string_view> partes;
    std::string_view dv(data);
    if (data.find('/') != std::string::npos) {
        for (size_t ini = 0;;) {
            size_t barra = dv.find('/', ini);
            partes.push_back(dv.substr(ini, barra == std::string_view::npos ? dv.npos : barra - ini));
            if (barra == std::string_view::npos) break;
            ini = barra + 1;
        }
    } else if (dv.size() == 6) {
        // In the digit forms, six digits give year and month and eight give year, month and day.
        // Any other length leaves partes empty, and the text is refused below.
        partes = {dv.substr(0, 4), dv.substr(4, 2)};
    } else if (dv.size() == 8) {
        partes = {dv.substr(0, 4), dv.substr(4, 2), dv.substr(6, 2)};
    }
    if (partes.size() < 2 || partes.size() > 3) return std::nullopt;
    for (auto p : partes)
        if (!SoDigitos(p)) return std::nullopt;
    // A "0000" year gives the zero date, whatever month, day and time follow it.
    if (partes[0] == "0000") return LocalDateTime{};

    LocalDateTime d;
    d.year = Numero(partes[0]);
    d.month = Numero(partes[1]);
    d.day = partes.size() == 3 ? Numero(partes[2]) : 1;
    if (partes[0].size() != 4 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > DiasNoMes(d.year, d.month))
        return std::nullopt;

    // The zone offset follows the time after "-", "+" or a blank.
    const std::string horario = resto.substr(0, std::min(resto.find_first_of("-+ "), resto.size()));
    // The time is cut at the offset: "hh:nn:ss-03:00" keeps "hh:nn:ss".
    if (!LerHorario(horario, d)) return std::nullopt;
    return d;
}

std::string LerFuso(std::string_view texto) {
    const std::string s = Trim(texto);
    const size_t sep = s.find_first_of("Tt ");
    if (sep == std::string::npos) return {};
    // The sign is searched only after the separator, so a hyphen inside the date is never taken
    // for it.
    const size_t sinal = s.find_first_of("-+", sep + 1);
    if (sinal == std::string::npos) return {};
    std::string resto = s.substr(sinal + 1);
    // With colons removed, "-03:00" leaves "0300" and "+05" leaves "05".
    std::erase(resto, ':');
    if ((resto.size() != 2 && resto.size() != 4) || !SoDigitos(resto)) return {};
    const int horas = Numero(resto.substr(0, 2));
    const int minutos = resto.size() == 4 ? Numero(resto.substr(2, 2)) : 0;
    if (horas > 14 || minutos > 59) return {};
    // The offset is always rebuilt as sign, hh, colon, mm: "+0530" becomes "+05:30" and "-03"
    // becomes "-03:00".
    return std::string(1, s[sinal]) + resto.substr(0, 2) + ":" +
           (resto.size() == 4 ? resto.substr(2, 2) : "00");
}

std::optional<LocalDateTime> LerHora(std::string_view texto) {
    const std::string s = Trim(texto);
    if (s.empty()) return LocalDateTime{};
    // A time alone sits on the zero day of the calendar the ERP counts from,
    // so it still reads as informed.
    LocalDateTime d{1899, 12, 30, 0, 0, 0};
    // Only the first eight characters are read. A bare "hh:nn" is refused, and a fraction after
    // the seconds is ignored.
    if (s.size() < 8 || !LerHorario(s.substr(0, 8), d)) return std::nullopt;
    return d;
}

}  // namespace zunfe
