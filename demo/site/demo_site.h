#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/kit/child_process.h"
#include "demo/kit/test_pki.h"

struct sqlite3;

// A complete place to run the service without a real authority: the ERP
// database (SQLite in WAL mode), a test PKI, the simulator, the SMTP server
// and a settings file that points the service at all of them. The demo and
// the benchmarks build one each.
namespace zunfe::demo {

namespace fs = std::filesystem;

// Where the programs and the files they need are.
struct Programs {
    fs::path binDir;     // zunfe, zunfe-sefaz-sim, Schemas, MunIBGE
    fs::path sourceDir;  // demo/schema/erp_sqlite.sql, demo/kit/smtp_server.py

    fs::path Zunfe() const { return binDir / "zunfe"; }
    fs::path Simulator() const { return binDir / "zunfe-sefaz-sim"; }
    // Beside the running program, and the source tree it was built from.
    static Programs BesideThisProgram();
};

// The folders and files of one run, all under `folder`.
struct SiteLayout {
    fs::path folder;
    fs::path Ini() const { return folder / "ZUNFe.ini"; }
    fs::path Erp() const { return folder / "erp.sqlite"; }
    fs::path Pki() const { return folder / "pki"; }
    fs::path Nfe() const { return folder / "nfe"; }
    fs::path Pdf() const { return folder / "pdf"; }
    fs::path Inu() const { return folder / "inu"; }
    fs::path Eventos() const { return folder / "eventos"; }
    fs::path Ws() const { return folder / "ws"; }
    fs::path Mail() const { return folder / "mail"; }
    fs::path Sefaz() const { return folder / "sefaz"; }
    fs::path ServicosIni() const { return folder / "servicos.ini"; }
    fs::path ZunfeOutput() const { return folder / "zunfe-saida.txt"; }
};

// The ERP database file; each statement commits by itself.
class ErpFile {
  public:
    explicit ErpFile(const fs::path& path);
    ~ErpFile();
    ErpFile(const ErpFile&) = delete;
    ErpFile& operator=(const ErpFile&) = delete;

    void Exec(const std::string& sql);
    // Every row, each column as text ("" for null).
    std::vector<std::vector<std::string>> Rows(const std::string& sql);
    std::string Scalar(const std::string& sql);
    long long Count(const std::string& sql) { return std::atoll(Scalar(sql).c_str()); }

  private:
    sqlite3* db_ = nullptr;
};

// Stops what an earlier run left running in `folder`, removes the folder and
// makes it again with its sub-folders, the PKI, the ERP schema (WAL) and the
// reference data beside the settings file.
TestPki PrepareSite(const SiteLayout& site, const Programs& programs);

// A helper program of the site, on a loopback port. Stopped when this goes
// away, unless it was started to be kept.
struct SiteService {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    bool kept = false;

    SiteService() = default;
    SiteService(SiteService&&) = default;
    SiteService& operator=(SiteService&&) = default;
    ~SiteService() {
        if (process && !kept) process->Stop();
    }
};

// The simulator for SP, homologation, trusting the PKI's client certificates,
// and the endpoint file that points the service at it. `keep`: in a session of
// its own, so it outlives this program; its pid is recorded in the folder.
// `latencyMs`: the simulator's wait before each answer, as a real authorizer takes.
SiteService StartSimulator(const SiteLayout& site, const Programs& programs, const TestPki& pki, bool keep,
                           int latencyMs = 0);

// The SMTP server (STARTTLS, AUTH) that keeps each message under Mail().
inline constexpr const char* kSmtpLogin = "nfe@empresa.teste";
SiteService StartSmtp(const SiteLayout& site, const Programs& programs, const TestPki& pki,
                      const std::string& password, bool keep);

struct SiteSettings {
    std::string filial = "01";
    bool sincrono = true;
    // By receipt: seconds before the first receipt query, 5 to 300; 5 takes the
    // average time the status service last gave (five seconds before it has).
    int esperaRecibo = 5;
    int smtpPort = 0;  // 0: no e-mail
    std::string smtpPassword;
    // SQLite connection options of the service. WAL needs no sync per commit
    // (only at checkpoints) to stay consistent; the busy timeout lets the
    // service wait for an ERP that is writing at the same moment.
    std::string sqliteOptions = "timeout=10 synchronous=normal";
    int enviosSimultaneos = 8;  // notes in flight at once
};

// The settings file, written as the settings window writes it (passwords
// encrypted with the key file beside it).
void WriteSettings(const SiteLayout& site, const TestPki& pki, const SiteSettings& settings);

// The files under `folder` whose names end with `suffix`, sorted.
std::vector<fs::path> FilesEndingWith(const fs::path& folder, const std::string& suffix);

}  // namespace zunfe::demo
