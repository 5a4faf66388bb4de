#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zunfe::demo {

// How to start a program: no shell, so no argument is ever re-parsed.
struct ChildLaunch {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::string> env;   // "NAME=value" added to (or replacing in) the environment
    std::filesystem::path output;   // standard output and error are appended here
    bool ownSession = false;        // outlives the parent's terminal and process group
};

// A started program, owned by pid. The destructor does not stop it: a caller
// that wants it gone calls Stop().
class ChildProcess {
  public:
    explicit ChildProcess(const ChildLaunch& launch);

    pid_t pid() const { return pid_; }
    // Waits for the end; the exit code, or 128 + signal.
    int Wait();
    // The peak resident set of the ended process (getrusage of the child), in
    // kB; 0 before Wait().
    long PeakRssKb() const { return peakRssKb_; }
    // Its CPU time, user and system, once ended.
    double CpuSeconds() const { return cpuSeconds_; }
    // SIGTERM, then the exit code once it ended.
    int Stop();
    bool Running();

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    long peakRssKb_ = 0;
    double cpuSeconds_ = 0;
    void Ended(int status, const struct rusage& usage);
};

// The first line of `file` that starts with `prefix`, waiting until it appears,
// `pid` ends or `limit` passes (std::runtime_error then, with the file's text).
std::string WaitForLine(const std::filesystem::path& file, const std::string& prefix, pid_t pid,
                        std::chrono::milliseconds limit);

// Peak and current resident set of a running process, in kB (VmHWM, VmRSS of
// /proc/<pid>/status); 0 when it is gone.
struct MemoryUse {
    long peakKb = 0;
    long currentKb = 0;
};
MemoryUse ReadMemoryUse(pid_t pid);

// A process left running by an earlier run and recorded in `pidFile`: sent
// SIGTERM (and waited for) only while its command line still holds `marker`
// (a path of that run), so a recycled pid is never touched. The file is removed.
void StopRecordedProcess(const std::filesystem::path& pidFile, const std::string& marker);
void RecordProcess(const std::filesystem::path& pidFile, pid_t pid);

}  // namespace zunfe::demo
