/*
 * Starts a program with posix_spawn and follows it until it ends. The child's environment is the
 * parent's merged with extra entries, and its stdin is /dev/null; when an output file is given,
 * its stdout and stderr are appended there. Wait, Running and Stop reap the child through wait4
 * and pass the status and usage to Ended. Ended stores the exit code, peak RSS and CPU time, then
 * sets pid_ to -1, so later calls return the stored code. Free helpers poll a file for a line,
 * read /proc memory figures, and record a pid in a file or stop the recorded process.
 */
#include "demo/kit/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zunfe::demo {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A child killed by SIGTERM (15) gives 128 + 15 = 143.
int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const ChildLaunch& launch) {
    if (launch.argv.empty()) throw std::invalid_argument("no program to start");
    std::vector<std::string> env;
    // An entry is dropped when an extra has the same name, "=" included. For example, an extra
    // "PATH=/x" replaces the parent's PATH.
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& extra : launch.env)
            if (entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1)) replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), launch.env.begin(), launch.env.end());
    std::vector<char*> envp, argv;
    // envp and argv point into `env` and `args`, so those vectors must not change or go away
    // before posix_spawn.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = launch.argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!launch.output.empty()) {
        const std::string out = launch.output.string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        // File actions run in order, so stderr is duplicated from the stdout that was just opened.
        // Without an output file, both streams are inherited.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (launch.ownSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // posix_spawn does no PATH search, so argv[0] must be a path. It returns an error number
    // instead of setting errno.
    const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::to_string(rc));
}

int ChildProcess::Wait() {
    if (pid_ > 0) {
        int status = 0;
        rusage usage{};
        // The wait is retried when a signal interrupts it.
        while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        Ended(status, usage);
    }
    return status_;
}

void ChildProcess::Ended(int status, const rusage& usage) {
    status_ = ExitCode(status);
    // On Linux ru_maxrss is already in kB.
    peakRssKb_ = usage.ru_maxrss;
    // For example, user 1 s + 500000 µs and system 0 s + 250000 µs give 1.75 s.
    cpuSeconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Clearing pid_ keeps a reaped pid, which the system may reuse, from being waited on or
    // signalled again.
    pid_ = -1;
}

int ChildProcess::Stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    // This blocks until the child exits, however long it takes to handle SIGTERM.
    return Wait();
}

bool ChildProcess::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    rusage usage{};
    // With WNOHANG the call returns 0 while the child runs; only a return equal to pid_ counts as
    // the end.
    if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        Ended(status, usage);
        return false;
    }
    return true;
}

std::string WaitForLine(const fs::path& file, const std::string& prefix, pid_t pid,
                        std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The whole file is read again on each pass, so lines appended since the last pass are
        // found.
        std::istringstream lines(ReadAll(file));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0) return line;
        int status = 0;
        // The file is scanned before this check, so a line written just before exit is still
        // returned.
        const bool ended = waitpid(pid, &status, WNOHANG) == pid;
        if (ended || std::chrono::steady_clock::now() > end)
            throw std::runtime_error((ended ? "ended before saying \"" : "did not say \"") + prefix +
                                     "\":\n" + ReadAll(file));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

MemoryUse ReadMemoryUse(pid_t pid) {
    MemoryUse use;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // atol skips the spaces after the colon and stops at " kB".
        if (line.rfind("VmHWM:", 0) == 0) use.peakKb = std::atol(line.c_str() + 6);
        if (line.rfind("VmRSS:", 0) == 0) use.currentKb = std::atol(line.c_str() + 6);
    }
    return use;
}

void RecordProcess(const fs::path& pidFile, pid_t pid) {
    std::ofstream(pidFile) << pid << '\n';
}

void StopRecordedProcess(const fs::path& pidFile, const std::string& marker) {
    std::error_code ec;
    if (!fs::exists(pidFile, ec)) return;
    // The file is read first and removed whether or not a process is stopped.
    const pid_t pid = static_cast<pid_t>(std::atol(ReadAll(pidFile).c_str()));
    fs::remove(pidFile, ec);
    // 0, from an empty or unparsable file, and 1 are never signalled.
    if (pid <= 1) return;
    // The command line is read again on each call. An empty marker never matches, and once the
    // process is gone the read is empty, so the check fails.
    const auto ours = [&] {
        std::string cmdline = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
        return !marker.empty() && cmdline.find(marker) != std::string::npos;
    };
    if (!ours()) return;
    kill(pid, SIGTERM);
    // Waits up to 100 × 50 ms = 5 s for the process to go, then returns either way.
    for (int i = 0; i < 100 && ours(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace zunfe::demo
