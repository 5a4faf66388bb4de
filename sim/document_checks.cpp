#include "sim/document_checks.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace zunfe::sim {
namespace {

namespace fs = std::filesystem;

// Until the engine's own validator and verifier are linked here, the checks
// run the standard xmllint and xmlsec1 command lines over a private
// temporary file.
class CommandLineChecks : public DocumentChecks {
public:
    CommandLineChecks() {
        std::string tmpl = (fs::temp_directory_path() / "zunfe-sim-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp falhou");
        dir_ = tmpl;
    }
    ~CommandLineChecks() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    bool Validar(std::string_view xml, const fs::path& schema, std::string& msgErro) override {
        const fs::path file = Write(xml);
        std::string out;
        const int rc = Run({"xmllint", "--noout", "--nonet", "--schema", schema.string(), file.string()}, out);
        fs::remove(file);
        if (rc == 0) return true;
        msgErro = Clean(out, file.string());
        return false;
    }

    bool VerificarAssinatura(std::string_view xml, std::string_view infElement, std::string& msgErro) override {
        const fs::path file = Write(xml);
        std::string out;
        const int rc = Run({"xmlsec1", "--verify", "--insecure", "--id-attr:Id", std::string(infElement),
                            file.string()},
                           out);
        fs::remove(file);
        if (rc == 0) return true;
        msgErro = "Erro ao verificar assinatura do arquivo: " + Clean(out, file.string());
        return false;
    }

private:
    fs::path Write(std::string_view xml) {
        const fs::path file = dir_ / ("doc" + std::to_string(++counter_) + ".xml");
        std::ofstream(file, std::ios::binary) << xml;
        return file;
    }

    int Run(const std::vector<std::string>& args, std::string& output) {
        const fs::path log = dir_ / ("out" + std::to_string(++counter_) + ".txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        if (spawned == 0) waitpid(pid, &status, 0);
        std::ostringstream text;
        text << std::ifstream(log).rdbuf();
        output = text.str();
        fs::remove(log);
        if (spawned != 0) {
            output = "não foi possível executar " + args[0];
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The tools name the temporary file; the message should not.
    static std::string Clean(std::string text, const std::string& file) {
        for (size_t p; (p = text.find(file)) != std::string::npos;) text.replace(p, file.size(), "");
        for (size_t p; (p = text.find(" fails to validate")) != std::string::npos;) text.erase(p, 18);
        return text;
    }

    fs::path dir_;
    std::atomic<int> counter_{0};
};

}  // namespace

std::unique_ptr<DocumentChecks> CriarDocumentChecks() { return std::make_unique<CommandLineChecks>(); }

}  // namespace zunfe::sim
