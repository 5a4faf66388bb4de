#include "nfe/nfe_time_zone.h"

#include <cstdio>
#include <ctime>

namespace zunfe {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 0 = Sunday.
int Weekday(int y, int m, int d) {
    long days = DaysFromCivil(y, m, d);
    return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

// The n-th Sunday of a month, as a day number since the epoch.
long NthSunday(int y, int m, int n) {
    int first = 1 + (7 - Weekday(y, m, 1)) % 7;
    return DaysFromCivil(y, m, first + 7 * (n - 1));
}

long EasterSunday(int y) {
    int a = (19 * (y % 19) + 24) % 30;
    int b = (2 * (y % 4) + 4 * (y % 7) + 6 * a + 5) % 7;
    return a + b >= 10 ? DaysFromCivil(y, 4, a + b - 9) : DaysFromCivil(y, 3, 22 + a + b);
}

// Start of the period (a day number), or a very early day when the decree of
// that year opens it at any date.
long StartDay(int y) {
    if (y <= 2017) return NthSunday(y, 10, 3);
    if (y == 2018) return NthSunday(y, 11, 1);
    return -1000000;
}

// End day of the period, or no end (no daylight time at all) from 2020 on.
bool EndDay(int y, long& day) {
    if (y >= 2020) return false;
    day = NthSunday(y, 2, 3);
    if (day == EasterSunday(y) - 49) day += 7;  // never on Carnival Sunday
    return true;
}

bool StateWithDaylightTime(std::string_view uf) {
    for (auto s : {"MT", "MS", "GO", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"})
        if (uf == s) return true;
    return false;
}

}  // namespace

bool HorarioDeVeraoBrasil(const LocalDateTime& d) {
    if (d.IsZero()) return false;
    const int y = d.year + (d.month >= 10 ? 1 : 0);
    long end;
    if (!EndDay(y, end)) return false;
    const long day = DaysFromCivil(d.year, d.month, d.day);
    const long secs = d.hour * 3600L + d.minute * 60L + d.second;
    if (day < StartDay(y - 1)) return false;
    // Up to 00:00 of the end day, that instant included.
    return day < end || (day == end && secs == 0);
}

std::string OffsetDoSistema() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int bias = static_cast<int>(local.tm_gmtoff / 60);
    const int abs = (bias < 0 ? -bias : bias) % (24 * 60);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", bias < 0 ? '-' : '+', abs / 60, abs % 60);
    return buf;
}

std::string OffsetFusoHorario(const TZuTimeZoneConfig& config, std::string_view uf, const LocalDateTime& d) {
    switch (config.modo) {
        case TZuModoTimeZone::tzSistema:
            return OffsetDoSistema();
        case TZuModoTimeZone::tzManual:
            return config.offsetManual;
        case TZuModoTimeZone::tzTabelaAntiga:
            break;
    }
    int hours = -3;
    for (auto s : {"AM", "RR", "RO", "MT", "MS"})
        if (uf == s) hours = -4;
    if (uf == "AC") hours = -5;
    if (StateWithDaylightTime(uf) && HorarioDeVeraoBrasil(d)) hours += 1;
    char buf[32];
    std::snprintf(buf, sizeof buf, "-%02d:00", -hours);
    return buf;
}

std::string FormatarDataHoraTZ(const LocalDateTime& d, std::string_view offset) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    return buf + std::string(offset);
}

}  // namespace zunfe
