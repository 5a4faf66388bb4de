/*
 * Maps fault modes to and from their flag names through one table, and keeps the running Behaviour
 * behind a mutex so request threads and the control endpoint never see half a change. TakeFault
 * hands out a limited fault one request at a time. Apply works on a full copy and swaps it in only
 * after every setting has parsed.
 */
#include "sim/sim_behaviour.h"

#include <array>
#include <charconv>
#include <utility>

namespace zunfe::sim {
namespace {

// These names are the values that --fault and POST /control accept. Both lookups scan linearly and
// return the first match.
constexpr std::array<std::pair<FaultMode, const char*>, 21> kFaults{{
    {FaultMode::None, "none"},
    {FaultMode::Http500, "http500"},
    {FaultMode::Http503, "http503"},
    {FaultMode::Close, "close"},
    {FaultMode::Hang, "hang"},
    {FaultMode::Empty, "empty"},
    {FaultMode::Malformed, "malformed"},
    {FaultMode::NoResult, "no-result"},
    {FaultMode::Paralysed108, "paralysed-108"},
    {FaultMode::Paralysed109, "paralysed-109"},
    {FaultMode::Consumo656, "consumo-656"},
    {FaultMode::Denied302, "denied-302"},
    {FaultMode::AfterClose, "after-close"},
    {FaultMode::AfterHang, "after-hang"},
    {FaultMode::AfterEmpty, "after-empty"},
    {FaultMode::AnswerOtherKey, "answer-other-key"},
    {FaultMode::AnswerKeySuffix, "answer-key-suffix"},
    {FaultMode::AnswerLongProtocol, "answer-long-protocol"},
    {FaultMode::AnswerQuoteProtocol, "answer-quote-protocol"},
    {FaultMode::AnswerStatus302, "answer-status-302"},
    {FaultMode::AnswerStatus217, "answer-status-217"},
}};

// The whole text must be a base-10 integer in [min, max]. For example, "12ms", "" and "+5" all
// fail, and out is left untouched.
bool ParseInt(const std::string& text, int64_t min, int64_t max, int64_t& out) {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace

const char* FaultName(FaultMode mode) {
    for (const auto& [m, name] : kFaults)
        if (m == mode) return name;
    return "none";
}

bool ParseFault(const std::string& name, FaultMode& mode) {
    for (const auto& [m, n] : kFaults)
        if (name == n) {
            mode = m;
            return true;
        }
    return false;
}

Behaviour BehaviourState::Snapshot() const {
    std::lock_guard lock(mutex_);
    return b_;
}

FaultMode BehaviourState::TakeFault(const std::string& service) {
    std::lock_guard lock(mutex_);
    if (b_.fault == FaultMode::None) return FaultMode::None;
    // A fault bound to another service leaves the counter alone, so only requests to the named
    // service count down.
    if (!b_.faultService.empty() && b_.faultService != service) return FaultMode::None;
    const FaultMode mode = b_.fault;
    // With faultCount 2, two requests get the fault and the second one clears it to None. With
    // faultCount 0 the decrement is skipped and the fault stays until it is changed.
    if (b_.faultCount > 0 && --b_.faultCount == 0) b_.fault = FaultMode::None;
    return mode;
}

std::string BehaviourState::Apply(const std::map<std::string, std::string>& settings) {
    std::lock_guard lock(mutex_);
    // "reset" takes effect first, whatever its value or place, because it is looked up before the
    // loop. The other settings in the same call then apply on top of the defaults.
    Behaviour next = settings.count("reset") ? Behaviour{} : b_;
    for (const auto& [name, value] : settings) {
        int64_t n = 0;
        if (name == "reset") {
            continue;
        } else if (name == "fault") {
            if (!ParseFault(value, next.fault)) return "falha desconhecida: " + value;
        } else if (name == "fault-service") {
            next.faultService = value;
        } else if (name == "fault-count" && ParseInt(value, 0, 1000000, n)) {
            next.faultCount = static_cast<int>(n);
        } else if (name == "latency" && ParseInt(value, 0, 600000, n)) {
            next.latencyMs = static_cast<int>(n);
        } else if (name == "processing" && ParseInt(value, 0, 1000000, n)) {
            next.processingQueries = static_cast<int>(n);
        } else if (name == "clock-offset" && ParseInt(value, -3153600000, 3153600000, n)) {
            next.clockOffsetSeconds = n;
        } else if (name == "cancel-deadline" && ParseInt(value, 0, 1000000, n)) {
            next.cancelDeadlineHours = static_cast<int>(n);
        } else if (name == "epec-deadline" && ParseInt(value, 0, 1000000, n)) {
            next.epecDeadlineHours = static_cast<int>(n);
        } else {
            return "ajuste inválido: " + name + "=" + value;
        }
    }
    b_ = next;
    return {};
}

std::string BehaviourState::Describe() const {
    const Behaviour b = Snapshot();
    return "fault=" + std::string(FaultName(b.fault)) + "\nfault-service=" + b.faultService +
           "\nfault-count=" + std::to_string(b.faultCount) + "\nlatency=" + std::to_string(b.latencyMs) +
           "\nprocessing=" + std::to_string(b.processingQueries) +
           "\nclock-offset=" + std::to_string(b.clockOffsetSeconds) +
           "\ncancel-deadline=" + std::to_string(b.cancelDeadlineHours) +
           "\nepec-deadline=" + std::to_string(b.epecDeadlineHours) + "\n";
}

}  // namespace zunfe::sim
