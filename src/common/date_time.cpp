/*
 * Formats a clock time as local day/month/year and time.
 */
#include "common/date_time.h"

#include <ctime>

namespace zunfe {

std::string FormatTimeStamp(Clock::time_point when) {
    std::time_t t = Clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

}  // namespace zunfe
