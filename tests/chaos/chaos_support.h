// What the kill driver and the fault driver share: a service started as its
// own process, the settings every run starts from, and the check of each
// queued note at the simulator and in the ERP.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <soci/soci.h>

#include "app/settings.h"
#include "db/erp_backend.h"
#include "fixtures/sim_settings.h"
#include "fixtures/temp_dir.h"

extern char** environ;

namespace zunfe::test::chaos {

namespace fs = std::filesystem;

// One run of `zunfe --headless`; its output is appended to a file.
class Service {
  public:
    Service(const fs::path& config, const fs::path& output) {
        const std::string program = std::string(ZUNFE_BIN_DIR) + "/zunfe";
        const std::vector<std::string> args = {program,         "--headless",       "--config",
                                               config.string(), "--cycle-interval", "150"};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("posix_spawn " + program);
    }
    ~Service() {
        if (pid_ > 0) Kill(SIGKILL);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    // The exit status (or 128 + signal).
    int Kill(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        exited_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    int exited() const { return exited_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int exited_ = -1;
};

// A service of branch 01 on this ERP, signing with the test company's
// certificate and sending to the simulator named in `dir`/servicos.ini; its
// files go to folders of `dir`.
inline ServiceSettings BaseSettings(const DbSettings& erp, const fs::path& dir) {
    ServiceSettings s = SimulatorSettings(dir / "servicos.ini", dir);
    s.tipoBd = erp.tipoBd;
    s.nomeBd = erp.nomeBd;
    s.connectionString = erp.connectionString;
    s.localInu = (dir / "inu").string();
    s.localCan = (dir / "eventos").string();
    s.filial = "01";
    s.modoExecucao = 1;
    return s;
}

// The content `read` makes of the first file of that name under `folder`, or "".
template <class Read>
std::string FindFile(const fs::path& folder, const std::string& name, Read read) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.path().filename() == name) return read(e.path());
    return {};
}

// One note as the ERP and the simulator hold it.
struct NoteView {
    std::string estado, retorno, chave, protocolo, autorizadas, pedidos, nProt;
    bool naFila = false;
};

// Judges every note: `judge` returns why the note is lost, or "". A note
// authorized or sent more than once is duplicated. Prints each fault and a
// tally of the outcomes; returns {lost, duplicated}.
inline std::pair<int, int> CheckNotes(
    const fs::path& sefazDb, const std::vector<std::string>& numords,
    const std::function<std::string(const std::string&)>& scalar,
    const std::function<std::string(const std::string&, const NoteView&)>& judge) {
    soci::session store("sqlite3", "db=" + sefazDb.string());
    auto atSefaz = [&](const std::string& sql) {
        std::string value;
        soci::indicator ind = soci::i_ok;
        store << sql, soci::into(value, ind);
        return store.got_data() && ind == soci::i_ok ? value : std::string();
    };
    int lost = 0, duplicated = 0, authorized = 0;
    std::map<std::string, int> failed;  // recorded error state -> notes
    for (const std::string& n : numords) {
        auto erp = [&](const std::string& column, const std::string& table) {
            return scalar("select " + column + " from " + table + " where numord = " + n);
        };
        NoteView v;
        v.estado = erp("situacaonfe", "complementonfsaida");
        v.chave = erp("chavedeacessonfe", "complementonfsaida");
        v.protocolo = erp("numeroprotocolo", "complementonfsaida");
        v.retorno = erp("situacaonfe", "filaretornonfe");
        v.naFila = erp("count(*)", "filanfe") != "0";
        v.autorizadas = atSefaz("select count(*) from nota where nnf = " + n);
        v.pedidos = atSefaz("select count(*) from pedido_autorizacao where nnf = " + n);
        v.nProt = atSefaz("select nprot from nota where nnf = " + n);
        const std::string falha = judge(n, v);
        if (falha.empty()) ++(v.autorizadas == "1" ? authorized : failed[v.estado]);
        if (!falha.empty()) {
            ++lost;
            std::cout << "perdida: numord " << n << ": " << falha << std::endl;
        }
        if (v.autorizadas != "0" && v.autorizadas != "1") {
            ++duplicated;
            std::cout << "duplicada: numord " << n << " autorizada " << v.autorizadas << " vezes" << std::endl;
        } else if (v.pedidos != "0" && v.pedidos != "1") {
            ++duplicated;
            std::cout << "duplicada: numord " << n << " enviada " << v.pedidos << " vezes" << std::endl;
        }
    }
    std::cout << "chaos: autorizadas " << authorized;
    for (const auto& [estado, count] : failed) std::cout << ", estado " << estado << ": " << count;
    std::cout << std::endl;
    return {lost, duplicated};
}

// The kill runs' judgement: an authorized note is in "6" with the
// simulator's protocol and its nfeProc file; any other stands in a recorded
// error state (out of the queue, with an inconsistency line).
inline std::string AuthorizedOrRecorded(const fs::path& nfeFolder, const std::string& n, const NoteView& v,
                                        const std::function<std::string(const std::string&)>& scalar) {
    if (v.autorizadas == "1") {
        if (v.estado != "6" || v.retorno != "6")
            return "autorizada na SEFAZ, estado no ERP " + v.estado + "/" + v.retorno;
        if (v.protocolo != v.nProt) return "protocolo no ERP " + v.protocolo + ", na SEFAZ " + v.nProt;
        if (FindFile(nfeFolder, v.chave + "-nfe.xml", ReadFile).find("<nProt>" + v.nProt + "</nProt>") ==
            std::string::npos)
            return "arquivo " + v.chave + "-nfe.xml sem o protocolo";
        return {};
    }
    if (v.naFila || v.estado.empty() || v.estado == "6" || v.estado == "2" ||
        scalar("select count(*) from inconsistencianfe where numord = " + n) == "0")
        return "não autorizada e sem estado de erro registrado (estado " + v.estado + ")";
    return {};
}

}  // namespace zunfe::test::chaos
