#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/processing_cycle.h"
#include "app/settings.h"
#include "common/activity_log.h"

namespace zunfe {

// Writes each pane line to stdout, prefixed with the channel name.
class StdoutPane : public Pane {
  public:
    explicit StdoutPane(std::string channel) : channel_(std::move(channel)) {}
    void Append(std::string_view line) override;
    std::size_t LineCount() const override { return count_; }
    void Clear() override { count_ = 0; }

  private:
    std::string channel_;
    std::atomic<std::size_t> count_ = 0;
};

// Everything the service keeps for the whole run, without a window.
struct ServiceContext {
    AppPaths paths;
    LogFileNames logs;
    ServiceSettings settings;
    std::vector<std::unique_ptr<Pane>> panes;  // one per Channel, in enum order

    Pane* PaneFor(Channel channel) const { return panes[static_cast<int>(channel)].get(); }
    ActivityLog Log(Channel channel) const { return {PaneFor(channel), logs.For(channel)}; }
};

struct HeadlessOptions {
    std::string configFile;  // empty: beside the executable
    int cycles = 0;          // 0: until SIGTERM or SIGINT; otherwise run this many, the first at once
    std::chrono::milliseconds cycleInterval{10000};
    std::chrono::milliseconds heartbeatInterval{50000};
    // The longest wait between cycles while the database stays away.
    std::chrono::milliseconds longestRetryInterval{60000};
};

// What connects the cycle to the database and the workers. Built once the
// settings are loaded; later layers fill it.
struct HeadlessServices {
    CycleHooks hooks;
    std::vector<CycleStep> steps;
    // Rows of the work queue per state (situacaonfe), for the window's
    // overview; called only while connected.
    std::function<std::vector<std::pair<std::string, long long>>()> queueCounts;
};
using ServicesFactory = std::function<HeadlessServices(ServiceContext&)>;

// True once SIGTERM or SIGINT asked the headless service to end.
bool ServiceStopRequested();

// The headless front end. Returns the process exit code.
int RunHeadless(const std::string& executable, const HeadlessOptions& options,
                const ServicesFactory& factory);

// The services this build has: the database connection of the settings, and
// the workers.
HeadlessServices BuildServices(ServiceContext& context);

struct DbSettings;
DbSettings ToDbSettings(const ServiceSettings& settings);

}  // namespace zunfe
