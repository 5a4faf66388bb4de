#pragma once
#include <chrono>
#include <string>

namespace zunfe {

using Clock = std::chrono::system_clock;

// "dd/mm/yyyy hh:nn:ss" in local time: the time stamp of every log line.
std::string FormatTimeStamp(Clock::time_point when);
inline std::string TimeStampNow() { return FormatTimeStamp(Clock::now()); }

}  // namespace zunfe
