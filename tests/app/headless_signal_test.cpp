/*
 * Runs the built zunfe binary with --headless in a forked child whose stdout is piped back to the
 * test. The test waits for the start line, sends SIGTERM and then SIGINT, each to a fresh process,
 * and checks three things: exit status 0, the stop line and pane lines on stdout, and the general
 * log file on disk. HeadlessProcess owns the child and the read end of the pipe. WaitForLine must
 * come before Signal so the signal reaches a started service. Signal reaps the child, so the
 * destructor does not kill it a second time.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

// Starts the real zunfe binary headless and reads its stdout line by line.
class HeadlessProcess {
public:
    // The child points stdout at the pipe's write end and then closes both pipe descriptors, so
    // only stdout holds the writer. If execl fails, the child leaves through _exit(127) instead of
    // running on inside the test.
    explicit HeadlessProcess(const std::string& config) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::string exe = std::string(ZUNFE_BIN_DIR) + "/zunfe";
            execl(exe.c_str(), exe.c_str(), "--headless", "--config", config.c_str(), nullptr);
            _exit(127);
        }
        // The parent drops its own copy of the write end; while any writer stayed open, fgets
        // would never see end of output.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    // If Signal never reaped the child, it is killed with SIGKILL and waited for, so no running
    // service or zombie outlives the test.
    ~HeadlessProcess() {
        if (out_) fclose(out_);
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Reads until a line contains `text`; false at end of output.
    bool WaitForLine(const std::string& text, std::string& seen) {
        // Lines longer than 4095 characters arrive in several pieces, and each piece is searched
        // on its own.
        char line[4096];
        while (fgets(line, sizeof line, out_)) {
            seen += line;
            if (std::string(line).find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Blocks until the child ends. It returns the exit code on a normal exit and -1 when the child
    // died from a signal, so 0 means the service handled the signal and exited by itself.
    int Signal(int sig) {
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    bool waited_ = false;
};

TEST(HeadlessProcess, StopsCleanlyOnSigtermAndSigint) {
    // Each signal gets its own directory and process, so one run's log file cannot satisfy the
    // other run's check.
    for (int sig : {SIGTERM, SIGINT}) {
        test::TempDir dir;
        auto ini = dir / "ZUNFe.ini";
        test::WriteFile(ini, "[Banco de Dados]\r\nTipo=3\r\nDataBase=erp.sqlite\r\n[Certificado]\r\nNumSerie=1\r\n"
                             "[WebService]\r\nAmbiente=2\r\n");
        HeadlessProcess zunfe(ini.string());
        std::string seen;
        ASSERT_TRUE(zunfe.WaitForLine("ZUNFe iniciado", seen)) << seen;
        EXPECT_EQ(zunfe.Signal(sig), 0) << "signal " << sig;
        // Collects the output left in the pipe after exit; the result is ignored because the next
        // checks search seen themselves.
        zunfe.WaitForLine("ZUNFe encerrado", seen);
        EXPECT_NE(seen.find("Geral: "), std::string::npos);  // panes go to stdout with their channel
        EXPECT_NE(seen.find("ZUNFe encerrado"), std::string::npos) << seen;
        EXPECT_TRUE(std::filesystem::exists(dir / "ZUNFeGeral.txt"));
    }
}

}  // namespace
}  // namespace zunfe
