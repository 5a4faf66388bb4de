/*
 * Builds and drives a throw-away working site for the service. PrepareSite wipes the run folder
 * and creates it again with its sub-folders, reference data, the ERP database and the test PKI.
 * StartSimulator and StartSmtp then launch the helper programs on ports the OS picks, and read
 * each port back from the helper's log. WriteSettings writes the settings file that points the
 * service at the database, the certificate, the simulator's endpoint file and the mail server, so
 * it must come after both helpers have started. ErpFile is the thin SQLite wrapper the callers use
 * to seed and inspect the ERP tables.
 */
#include "demo/site/demo_site.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/settings.h"
#include "sim/sim_options.h"

namespace zunfe::demo {

namespace {

// Reads the whole file as raw bytes, with no newline translation. Throws only if the file cannot
// be opened.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates or creates the file. The stream state is checked after the write, so a failed open and
// a failed write both end in the same exception.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The pid files of the helpers a run may leave behind with --keep.
fs::path SimPidFile(const SiteLayout& site) {
    return site.folder / "sefaz-sim.pid";
}
fs::path SmtpPidFile(const SiteLayout& site) {
    return site.folder / "smtp.pid";
}

}  // namespace

// Linux only: /proc/self/exe resolves to the running executable, so binDir is that executable's
// folder. sourceDir is fixed at build time from ZUNFE_SOURCE_DIR.
Programs Programs::BesideThisProgram() {
    Programs p;
    p.binDir = fs::read_symlink("/proc/self/exe").parent_path();
    p.sourceDir = ZUNFE_SOURCE_DIR;
    return p;
}

ErpFile::ErpFile(const fs::path& path) {
    // sqlite3_open can hand back a handle even when it fails. It is closed here because the
    // destructor does not run for a constructor that throws. A null handle means SQLite could not
    // allocate one, hence the "out of memory" text.
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("sqlite3_open " + path.string() + ": " + message);
    }
    // The service writes while the demo reads and queues; WAL lets both go on.
    sqlite3_busy_timeout(db_, 10000);
}

ErpFile::~ErpFile() {
    sqlite3_close(db_);
}

// sqlite3_exec runs every statement in the string in turn, so a BEGIN…COMMIT script can be passed
// in one call. The error text SQLite allocates is freed before throwing. The SQL in the exception
// is cut to 200 characters to keep long scripts readable.
void ErpFile::Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message + " in: " + sql.substr(0, 200));
    }
}

// sqlite3_prepare_v2 compiles only the first statement of `sql`; anything after it is ignored. The
// unique_ptr finalizes the statement on every exit, including both throws.
std::vector<std::vector<std::string>> ErpFile::Rows(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> st(raw, &sqlite3_finalize);
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
            const auto* text = sqlite3_column_text(st.get(), i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(std::move(row));
    }
    // A step that ends with anything other than DONE, such as a busy or corrupt database, discards
    // the rows read so far and throws.
    if (rc != SQLITE_DONE)
        throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    return rows;
}

// First column of the first row, or "" when there is no row. Count relies on this: atoll("") is 0.
std::string ErpFile::Scalar(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// The pid files live inside the folder, so the kept helpers must be stopped before remove_all
// deletes the record of them.
TestPki PrepareSite(const SiteLayout& site, const Programs& programs) {
    // What a run with --keep left running goes first, then everything it wrote.
    StopRecordedProcess(SimPidFile(site), site.Sefaz().string());
    StopRecordedProcess(SmtpPidFile(site), site.Mail().string());
    fs::remove_all(site.folder);
    for (const fs::path& d : {site.folder, site.Pki(), site.Nfe(), site.Pdf(), site.Inu(), site.Eventos(),
                              site.Ws(), site.Mail(), site.Sefaz()})
        fs::create_directories(d);
    // Schemas and MunIBGE are copied next to the settings file. A build without them fails here
    // with a hint, not later inside the service.
    for (const char* data : {"Schemas", "MunIBGE"}) {
        if (!fs::exists(programs.binDir / data))
            throw std::runtime_error((programs.binDir / data).string() +
                                     " is missing: run scripts/setup and build");
        fs::copy(programs.binDir / data, site.folder / data, fs::copy_options::recursive);
    }

    ErpFile erp(site.Erp());
    // WAL mode is stored in the database file itself, so it is set before the schema is loaded and
    // holds for the service's own connections too. The schema script runs in one transaction, so a
    // bad script leaves no half-built tables.
    erp.Exec("PRAGMA journal_mode=WAL");
    erp.Exec("BEGIN;\n" + ReadText(programs.sourceDir / "demo" / "schema" / "erp_sqlite.sql") + "\nCOMMIT;");
    return MakeTestPki(site.Pki());
}

SiteService StartSimulator(const SiteLayout& site, const Programs& programs, const TestPki& pki, bool keep,
                           int latencyMs) {
    const fs::path log = site.Sefaz() / "sefaz-sim.txt";
    SiteService service;
    // Port 0 lets the OS pick a free port; the simulator reports the one it bound in its log.
    // Client certificates are checked against the test CA, which gives mutual TLS with the company
    // certificate.
    std::vector<std::string> argv{programs.Simulator().string(),
                                  "--port",
                                  "0",
                                  "--cert",
                                  pki.serverCertPem.string(),
                                  "--key",
                                  pki.serverKeyPem.string(),
                                  "--client-ca",
                                  pki.caCert.string(),
                                  "--db",
                                  (site.Sefaz() / "sefaz.db").string(),
                                  "--schemas",
                                  (site.folder / "Schemas").string()};
    // The latency flag is passed only when positive, so 0 leaves the simulator's own default.
    if (latencyMs > 0) argv.insert(argv.end(), {"--latency", std::to_string(latencyMs)});
    service.process = std::make_unique<ChildProcess>(
        ChildLaunch{.argv = argv, .env = {}, .output = log, .ownSession = keep});
    const std::string listening = "zunfe-sefaz-sim: ouvindo em https://127.0.0.1:";
    const std::string line = WaitForLine(log, listening, service.process->pid(), std::chrono::seconds(30));
    service.port = std::atoi(line.c_str() + listening.size());
    if (service.port <= 0) throw std::runtime_error("the simulator did not start: " + line);
    service.kept = keep;
    // Only a kept simulator gets a pid file, since otherwise SiteService stops it when it goes
    // away.
    if (keep) RecordProcess(SimPidFile(site), service.process->pid());
    // The endpoint file is written only once the real port is known; it sends the service's SP
    // calls to this simulator.
    WriteText(site.ServicosIni(), zunfe::sim::EndpointOverrideIni(service.port, "SP"));
    return service;
}

SiteService StartSmtp(const SiteLayout& site, const Programs& programs, const TestPki& pki,
                      const std::string& password, bool keep) {
    const fs::path log = site.folder / "smtp-server.txt";
    SiteService service;
    // Debian's python3 carries aiosmtpd; a python3 earlier on PATH may not.
    service.process = std::make_unique<ChildProcess>(ChildLaunch{
        .argv = {"/usr/bin/python3", (programs.sourceDir / "demo" / "kit" / "smtp_server.py").string(),
                 "serve", "--folder", site.Mail().string(), "--cert", pki.serverCertPem.string(), "--key",
                 pki.serverKeyPem.string(), "--login", kSmtpLogin},
        // The password travels in the environment, never on a command line.
        .env = {"ZUNFE_SMTP_PASSWORD=" + password},
        .output = log,
        .ownSession = keep});
    const std::string line = WaitForLine(log, "PORT ", service.process->pid(), std::chrono::seconds(30));
    // "PORT " is five characters, so the port number starts at offset 5.
    service.port = std::atoi(line.c_str() + 5);
    service.kept = keep;
    if (keep) RecordProcess(SmtpPidFile(site), service.process->pid());
    return service;
}

void WriteSettings(const SiteLayout& site, const TestPki& pki, const SiteSettings& in) {
    ServiceSettings s;
    s.modoExecucao = 1;
    s.tipoBd = 3;
    s.nomeBd = site.Erp().string();
    // The connection string is set only when options are given, e.g. db="/run/erp.sqlite"
    // timeout=10 synchronous=normal. With no options the service is left to nomeBd alone.
    if (!in.sqliteOptions.empty()) s.connectionString = "db=\"" + s.nomeBd + "\" " + in.sqliteOptions;
    s.caminhoCert = pki.companyPfx.string();
    s.senhaCert = pki.pfxPassword;
    // OpenSSL for keys and TLS, libcurl for HTTP, xmlsec1 for the signature.
    s.SSLLib = 1;
    s.CryptLib = 1;
    s.HttpLib = 3;
    s.XmlSignLib = 4;
    s.SSLType = 5;
    s.filial = in.filial;
    s.ufWs = "SP";
    s.ambienteWs = 2;
    s.sincrono = in.sincrono;
    s.tempoRetorno = in.esperaRecibo;
    s.enviosSimultaneos = in.enviosSimultaneos;
    s.caBundle = pki.caCert.string();
    s.iniServicos = site.ServicosIni().string();
    s.localArquivo = site.Ws().string();
    s.localNfe = site.Nfe().string();
    s.localPdf = site.Pdf().string();
    s.localCan = site.Eventos().string();
    s.localInu = site.Inu().string();
    s.site = "www.empresateste.com.br";
    s.email = "fiscal@empresateste.com.br";
    // The mail block is filled only for a positive SMTP port; with 0 the settings carry no mail
    // server and the service sends no mail.
    if (in.smtpPort > 0) {
        s.hostSmtp = "127.0.0.1";
        s.portaSmtp = std::to_string(in.smtpPort);
        s.usuarioSmtp = kSmtpLogin;
        s.usuario2Smtp = kSmtpLogin;
        s.senhaSmtp = in.smtpPassword;
        s.tlsEmail = true;
        s.emailAuditoria = "auditoria@empresateste.com.br";
        s.assuntoEmail = "NF-e emitida por EMPRESA TESTE LTDA";
        s.mensagem = {"Prezado cliente,", "segue em anexo o XML e o DANFE da NF-e.", "EMPRESA TESTE LTDA"};
        s.assuntoEmailCancelado = "NF-e cancelada por EMPRESA TESTE LTDA";
        s.mensagemCancelado = {"Prezado cliente,", "a NF-e em anexo foi cancelada."};
    }
    // The settings are checked by the same validation the save path uses before the file is
    // written.
    ValidateSettingsForSave(s);
    SaveSettings(site.Ini(), s);
}

// The error_code overloads turn a missing or unreadable folder into an empty or shorter list
// instead of an exception; iteration stops at the first error. Sorting gives a stable order, so
// the "e.g." examples callers print pick the same file each run.
std::vector<fs::path> FilesEndingWith(const fs::path& folder, const std::string& suffix) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace zunfe::demo
