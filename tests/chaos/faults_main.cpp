// Database faults and several instances, at length, against the simulator.
//
//   zunfe-faults --fault postgres [--notes N] [--stop S]
//       One `zunfe --headless` works a queue of N notes on a PostgreSQL ERP
//       while the server is restarted fast, restarted immediate and stopped
//       for S seconds, in a random order, at instants while notes go out.
//   zunfe-faults --fault sqlite [--notes N] [--read-only S] [--locks K]
//       The same on an SQLite ERP in WAL mode, made read-only for S seconds
//       (the immutable flag on the database, its WAL file and its folder:
//       writes then fail even through the descriptors the service holds open,
//       whatever its user), and its write lock held K times by a transaction
//       of this driver (BEGIN IMMEDIATE) for longer than the service's busy wait.
//   zunfe-faults --fault instances [--kills K] [--notes N]
//       Three instances on one PostgreSQL queue, one of them killed with
//       SIGKILL at random and started again, K times. The driver reads each
//       instance's output as it grows and counts the rows one instance took
//       while another live instance was working them.
//   Common: [--seed S] [--sincrono 0|1] (the send mode, chosen by the seed when not given).
//
// The fault runs end with every note in "6" in the ERP with the simulator's
// protocol, its nfeProc file holding that protocol and its DANFE PDF, each
// sent once; the service alive and cycling from the first fault to the last.
// The last line is "chaos: F database faults (...), M notes, lost L,
// duplicated D, service failures S" or "chaos: K kills of 3 instances, M
// notes, lost L, duplicated D, taken from a live instance T"; the exit code
// is 0 only when all of these are 0, 77 when this machine cannot make a
// database read-only.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <soci/soci.h>

#include "app/processing_cycle.h"
#include "app/settings.h"
#include "chaos_support.h"
#include "db/erp_backend.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/temp_dir.h"
using sqlite_api::sqlite3;  // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kSkipped = 77;
// Longer than the service's busy wait on a locked SQLite database (5 s).
constexpr seconds kLockHold{8};

enum class Fault { Postgres, Sqlite, Instances };

struct Options {
    Fault fault = Fault::Postgres;
    int notes = 200;
    int stopSeconds = 30;
    int readOnlySeconds = 20;
    int locks = 3;
    int kills = 20;
    std::optional<bool> sincrono;
    unsigned long long seed = 0;
    bool seedGiven = false;
};

Options ParseArgs(int argc, char** argv) {
    Options o;
    const std::string usage =
        "uso: zunfe-faults --fault postgres|sqlite|instances [--notes N] [--stop S] [--read-only S] "
        "[--locks K] [--kills K] [--sincrono 0|1] [--seed S]";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument(usage);
        const std::string v = argv[++i];
        if (a == "--fault") {
            if (v == "postgres")
                o.fault = Fault::Postgres;
            else if (v == "sqlite")
                o.fault = Fault::Sqlite;
            else if (v == "instances")
                o.fault = Fault::Instances;
            else
                throw std::invalid_argument(usage);
        } else if (a == "--notes")
            o.notes = std::stoi(v);
        else if (a == "--stop")
            o.stopSeconds = std::stoi(v);
        else if (a == "--read-only")
            o.readOnlySeconds = std::stoi(v);
        else if (a == "--locks")
            o.locks = std::stoi(v);
        else if (a == "--kills")
            o.kills = std::stoi(v);
        else if (a == "--sincrono")
            o.sincrono = v == "1";
        else if (a == "--seed") {
            o.seed = std::stoull(v);
            o.seedGiven = true;
        } else
            throw std::invalid_argument(usage);
    }
    if (o.notes < 1 || o.stopSeconds < 0 || o.readOnlySeconds < 0 || o.locks < 0 || o.kills < 0)
        throw std::invalid_argument(usage);
    return o;
}

// The lines appended to a file since the last call (an unfinished last line waits).
class LineReader {
  public:
    explicit LineReader(fs::path file) : file_(std::move(file)) {}
    std::vector<std::string> NewLines() {
        std::vector<std::string> lines;
        std::ifstream in(file_, std::ios::binary);
        if (!in) return lines;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < offset_) offset_ = size;  // trimmed at a start: the rest is old
        in.seekg(offset_);
        std::string chunk(static_cast<std::size_t>(size - offset_), '\0');
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        chunk.resize(static_cast<std::size_t>(in.gcount()));
        offset_ += static_cast<std::streamoff>(chunk.size());
        pending_ += chunk;
        std::size_t start = 0;
        for (std::size_t at; (at = pending_.find('\n', start)) != std::string::npos; start = at + 1) {
            std::string line = pending_.substr(start, at - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
        }
        pending_.erase(0, start);
        return lines;
    }

  private:
    fs::path file_;
    std::streamoff offset_ = 0;
    std::string pending_;
};

std::string RunText(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

long Count(const std::string& text, const std::string& what) {
    long n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A folder whose driver died while its database was read-only keeps files
// nobody can remove: give them back their flag first.
void ClearLeftOverImmutables() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
        std::ifstream in(entry.path() / "faults.pid");
        pid_t owner = 0;
        if (!(in >> owner) || owner <= 0 || ::kill(owner, 0) == 0) continue;
        RunText("chattr -R -i " + Quoted(entry.path().string()) + " 2>/dev/null");
        fs::remove_all(entry.path(), ec);
    }
}

// The ERP database, the simulator and the settings shared by every run.
class Stage {
  public:
    Stage(const Options& o, Backend backend) : o_(o), rng_(o.seed), erp_(backend) {
        std::ofstream(dir_ / "faults.pid") << getpid() << "\n";
        // The services render DANFEs; fontconfig keeps its caches for the life
        // of the process, which the sanitizer build's leak check is told.
        WriteFile(dir_ / "lsan.supp", "leak:libfontconfig.so\n");
        setenv("LSAN_OPTIONS", ("suppressions=" + (dir_ / "lsan.supp").string()).c_str(), 1);
        sim_ = std::make_unique<sim::SimProcess>(dir_ / "sefaz.db");
        WriteFile(dir_ / "servicos.ini", zunfe::sim::EndpointOverrideIni(sim_->port(), "SP"));
        settings_ = chaos::BaseSettings(erp_.settings, dir_.path());
        settings_.localPdf = (dir_ / "pdf").string();
        // Asynchronous sends: the first receipt query after the simulator's average time (1 s).
        settings_.tempoRetorno = 5;
        settings_.intervaloBuscaWs = 1;
        settings_.sincrono = o.sincrono ? *o.sincrono : std::bernoulli_distribution(0.5)(rng_);
        std::cout << "chaos: envio " << (settings_.sincrono ? "síncrono" : "assíncrono") << std::endl;
        if (backend == Backend::Sqlite) erp_.Exec("PRAGMA journal_mode=WAL");
        if (backend == Backend::Postgres) {
            // The test server trades durability for speed (synchronous_commit
            // off): a crash would take back commits the service was told had
            // happened, which no ERP server does by default. Every session of
            // this database, the driver's included, commits durably again.
            PostgresServer::Shared().Exec("postgres",
                                          "ALTER DATABASE " + erp_.pgName + " SET synchronous_commit = on");
            erp_.Exec("set synchronous_commit = on");
        }
    }

    // A folder of its own for one instance: settings, logs, schemas.
    fs::path InstanceFolder(const std::string& name) {
        const fs::path folder = dir_ / name;
        fs::create_directories(folder);
        if (!fs::exists(folder / "Schemas"))
            fs::create_directory_symlink(sim::SchemaDir(), folder / "Schemas");
        SaveSettings(folder / "ZUNFe.ini", settings_);
        return folder;
    }

    void Enqueue(int notes) {
        for (int i = 0; i < notes; ++i) {
            const std::string n = std::to_string(next_++);
            Erp([&] {
                InsertErpInvoice([&](const std::string& sql) { erp_.Exec(sql); }, ErpInvoiceKind::VendaIcms,
                                 n);
                return 0;
            });
            numords_.push_back(n);
        }
    }

    // A query of the driver; the server may have been restarted under its session.
    std::string Scalar(const std::string& sql) {
        return Erp([&] { return erp_.Scalar(sql).value_or(""); });
    }
    long long Number(const std::string& sql) {
        const std::string v = Scalar(sql);
        return v.empty() ? 0 : std::stoll(v);
    }
    long long Authorized() {
        return Number("select count(*) from complementonfsaida where situacaonfe = '6'");
    }
    long long QueueSize() { return Number("select count(*) from filanfe"); }

    // Every note authorized once, in "6" in the ERP with the simulator's
    // protocol, its nfeProc file and its DANFE; lost and duplicated notes.
    std::pair<int, int> CheckAllAuthorized() {
        return CheckNotes([&](const std::string&, const chaos::NoteView& v) -> std::string {
            if (v.autorizadas != "1") return "não autorizada na SEFAZ (estado no ERP " + v.estado + ")";
            if (v.estado != "6" || v.retorno != "6")
                return "autorizada na SEFAZ, estado no ERP " + v.estado + "/" + v.retorno;
            if (v.protocolo != v.nProt) return "protocolo no ERP " + v.protocolo + ", na SEFAZ " + v.nProt;
            if (v.naFila) return "ainda na fila";
            if (chaos::FindFile(dir_ / "nfe", v.chave + "-nfe.xml", ReadFile)
                    .find("<nProt>" + v.nProt + "</nProt>") == std::string::npos)
                return "arquivo " + v.chave + "-nfe.xml sem o protocolo";
            const std::string pdf = chaos::FindFile(dir_ / "pdf", v.chave + "-nfe.pdf", [](const fs::path& p) {
                return RunText("pdftotext -q " + Quoted(p.string()) + " - 2>/dev/null");
            });
            std::string digits;
            for (char c : pdf)
                if (c >= '0' && c <= '9') digits += c;
            if (digits.find(v.chave) == std::string::npos)
                return "DANFE de " + v.chave + " ausente ou sem a chave";
            return {};
        });
    }

    // As the kill test: an authorized note in "6" with its protocol and file,
    // any other in a recorded error state.
    std::pair<int, int> CheckAuthorizedOrRecorded() {
        return CheckNotes([&](const std::string& n, const chaos::NoteView& v) {
            return chaos::AuthorizedOrRecorded(dir_ / "nfe", n, v, [&](const std::string& sql) { return Scalar(sql); });
        });
    }

    // After a failed run: the outputs and logs of every instance, and the
    // simulator's store, kept where they outlive the work folder.
    void KeepEvidence() {
        const fs::path keep = fs::temp_directory_path() / ("zunfe-faults-" + std::to_string(o_.seed));
        std::error_code ec;
        fs::create_directories(keep, ec);
        for (const auto& e : fs::recursive_directory_iterator(dir_.path(), ec)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && (e.path().extension() == ".out" || e.path().extension() == ".txt"))
                fs::copy_file(e.path(), keep / (e.path().parent_path().filename().string() + "-" + name),
                              fs::copy_options::overwrite_existing, ec);
        }
        fs::copy_file(dir_ / "sefaz.db", keep / "sefaz.db", fs::copy_options::overwrite_existing, ec);
        std::cout << "chaos: saídas e logs guardados em " << keep.string() << std::endl;
    }

    const std::vector<std::string>& numords() const { return numords_; }
    const fs::path& dir() const { return dir_.path(); }
    ErpDatabase& erp() { return erp_; }
    std::mt19937_64& rng() { return rng_; }

  private:
    template <class F>
    auto Erp(F run) -> decltype(run()) {
        for (int attempt = 0;; ++attempt) {
            try {
                return run();
            } catch (const std::exception&) {
                if (attempt >= 100) throw;
                std::this_thread::sleep_for(milliseconds(300));
                ConnectDatabase(erp_.sql, erp_.settings, ActivityLog{nullptr, ""}, ZUNFE_BIN_DIR);
            }
        }
    }

    std::pair<int, int> CheckNotes(
        const std::function<std::string(const std::string&, const chaos::NoteView&)>& judge) {
        return chaos::CheckNotes(dir_ / "sefaz.db", numords_, [&](const std::string& sql) { return Scalar(sql); },
                                 judge);
    }

    Options o_;
    std::mt19937_64 rng_;
    TempDir dir_;
    ErpDatabase erp_;
    std::unique_ptr<sim::SimProcess> sim_;
    ServiceSettings settings_;
    std::vector<std::string> numords_;
    long long next_ = 1001;
};

// --- one service through database faults --------------------------------------

// The ERP made read-only while it lives: the immutable flag on the database,
// its WAL file and its folder refuses writes to every process, also through
// descriptors opened before (the service keeps its connection open).
class ReadOnlyErp {
  public:
    explicit ReadOnlyErp(const fs::path& db) : files_{db, fs::path(db.string() + "-wal"), db.parent_path()} {
        if (std::system(("chattr +i " + Paths() + " 2>/dev/null").c_str()) != 0) {
            Clear();
            throw std::runtime_error("chattr +i falhou");
        }
    }
    ~ReadOnlyErp() { Clear(); }
    ReadOnlyErp(const ReadOnlyErp&) = delete;
    ReadOnlyErp& operator=(const ReadOnlyErp&) = delete;

    // Whether this machine can do it (root with the capability, a file system that keeps the flag).
    static bool Possible(const fs::path& folder) {
        const fs::path probe = folder / "read-only-probe";
        WriteFile(probe, "x");
        bool refused = false;
        if (std::system(("chattr +i " + Quoted(probe.string()) + " 2>/dev/null").c_str()) == 0) {
            const int fd = open(probe.c_str(), O_WRONLY | O_APPEND);
            refused = fd < 0;
            if (fd >= 0) close(fd);
            std::system(("chattr -i " + Quoted(probe.string()) + " 2>/dev/null").c_str());
        }
        fs::remove(probe);
        return refused;
    }

  private:
    std::string Paths() const {
        std::string out;
        for (const auto& f : files_) out += " " + Quoted(f.string());
        return out;
    }
    void Clear() { std::system(("chattr -i " + Paths() + " 2>/dev/null").c_str()); }
    std::vector<fs::path> files_;
};

class DatabaseFaults {
  public:
    explicit DatabaseFaults(const Options& o)
        : o_(o), stage_(o, o.fault == Fault::Postgres ? Backend::Postgres : Backend::Sqlite) {}

    int Run() {
        const bool postgres = o_.fault == Fault::Postgres;
        std::vector<std::string> faults;
        if (postgres) {
            faults = {"fast", "immediate", "stop"};
        } else {
            if (o_.readOnlySeconds > 0) faults.push_back("read-only");
            for (int i = 0; i < o_.locks; ++i) faults.push_back("lock");
        }
        std::shuffle(faults.begin(), faults.end(), stage_.rng());
        const int notes = o_.notes;
        stage_.Enqueue(notes);
        const fs::path folder = stage_.InstanceFolder("zunfe");
        const fs::path out = folder / "zunfe.out";
        chaos::Service service(folder / "ZUNFe.ini", out);
        int serviceFailures = 0;
        auto failure = [&](const std::string& text) {
            ++serviceFailures;
            std::cout << "chaos: falha do serviço: " << text << std::endl;
        };
        std::uniform_int_distribution<int> jitter(0, 400);
        for (std::size_t i = 0; i < faults.size() && serviceFailures == 0; ++i) {
            // Spread over the queue while it drains: fault i once this share is authorized.
            const long long mark =
                notes * static_cast<long long>(i + 1) / static_cast<long long>(faults.size() + 1);
            if (!WaitFor(
                    service, [&] { return stage_.Authorized() >= mark; }, std::chrono::minutes(10))) {
                failure("sem progresso antes da falha " + faults[i] + " (autorizadas " +
                        std::to_string(stage_.Authorized()) + ")");
                break;
            }
            std::this_thread::sleep_for(milliseconds(jitter(stage_.rng())));
            const long long before = stage_.Authorized();
            const std::string what = Inflict(faults[i]);
            const auto after = Clock::now();
            const long long atEnd = stage_.Authorized();
            // Working again: a note authorized after the fault (or none left).
            const bool resumed = WaitFor(
                service, [&] { return stage_.Authorized() > atEnd || stage_.Authorized() == notes; },
                std::chrono::minutes(5));
            std::cout << "chaos: " << what << " com " << before << " de " << notes << " notas autorizadas";
            if (resumed)
                std::cout << "; trabalho retomado "
                          << std::chrono::duration_cast<milliseconds>(Clock::now() - after).count()
                          << " ms depois" << std::endl;
            else
                std::cout << std::endl;
            if (!resumed) failure("não voltou a trabalhar após " + what);
        }
        if (serviceFailures == 0 &&
            !WaitFor(
                service, [&] { return stage_.QueueSize() == 0 && stage_.Authorized() == notes; },
                std::chrono::minutes(10)))
            failure("a fila não se esvaziou (fila " + std::to_string(stage_.QueueSize()) + ", autorizadas " +
                    std::to_string(stage_.Authorized()) + ")");
        if (!service.Running()) {
            failure("o processo terminou (saída " + std::to_string(service.exited()) + ")");
        } else if (const int rc = service.Kill(SIGTERM); rc != 0) {
            failure("SIGTERM terminou com " + std::to_string(rc));
        }
        const std::string text = ReadFile(out);
        if (Count(text, kMsgFalhaProcessamento) > 0)
            failure("parou de processar (\"" + std::string(kMsgFalhaProcessamento) + "\")");
        // The general pane's lines ("Geral: ..."); some are on standard error as well.
        auto geral = [&](const std::string& what) {
            long n = 0;
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("Geral: ", 0) == 0 && line.find(what) != std::string::npos) ++n;
            return n;
        };
        std::cout << "chaos: falhas do banco registradas " << geral(kMsgBancoFalhou) << ", sem conexão "
                  << geral(kMsgBancoSemConexao) << ", retomadas " << geral(kMsgBancoVoltou)
                  << ", linhas retomadas " << Count(text, "Linhas da fila retomadas após interrupção")
                  << ", consultas por chave antes de enviar "
                  << Count(text, "Consultando a chave na SEFAZ antes de enviar") << std::endl;
        const auto [lost, duplicated] = stage_.CheckAllAuthorized();
        std::cout << "chaos: " << faults.size() << " database faults (" << Describe() << "), " << notes
                  << " notes, lost " << lost << ", duplicated " << duplicated << ", service failures "
                  << serviceFailures << std::endl;
        if (lost != 0 || duplicated != 0 || serviceFailures != 0) {
            stage_.KeepEvidence();
            return 1;
        }
        return 0;
    }

  private:
    std::string Describe() const {
        if (o_.fault == Fault::Postgres)
            return "postgres: fast restart, immediate restart, " + std::to_string(o_.stopSeconds) + " s stop";
        std::string d = "sqlite:";
        if (o_.readOnlySeconds > 0) d += " " + std::to_string(o_.readOnlySeconds) + " s read-only";
        if (o_.locks > 0)
            d += std::string(o_.readOnlySeconds > 0 ? "," : "") + " " + std::to_string(o_.locks) +
                 " write locks of " + std::to_string(kLockHold.count()) + " s";
        return d;
    }

    // The fault, whole; what it was.
    std::string Inflict(const std::string& fault) {
        PostgresServer* pg = o_.fault == Fault::Postgres ? &PostgresServer::Shared() : nullptr;
        if (fault == "fast" || fault == "immediate") {
            pg->Restart(fault);
            return "PostgreSQL reiniciado (" + fault + ")";
        }
        if (fault == "stop") {
            pg->Stop();
            std::this_thread::sleep_for(seconds(o_.stopSeconds));
            pg->StartAgain();
            return "PostgreSQL parado por " + std::to_string(o_.stopSeconds) + " s";
        }
        if (fault == "read-only") {
            {
                ReadOnlyErp readOnly(stage_.erp().sqlite->path());
                std::this_thread::sleep_for(seconds(o_.readOnlySeconds));
            }
            return "ERP somente leitura por " + std::to_string(o_.readOnlySeconds) + " s";
        }
        // The ERP's own long write: its lock held past the service's busy wait.
        // It waits its turn like any writer: with several notes in flight the
        // service holds the lock often, if briefly.
        soci::session lock(soci::sqlite3, "db=" + stage_.erp().sqlite->nomeBd() + " timeout=30");
        lock << "begin immediate";
        std::this_thread::sleep_for(kLockHold);
        lock << "commit";
        return "trava de escrita do ERP por " + std::to_string(kLockHold.count()) + " s";
    }

    bool WaitFor(chaos::Service& service, const std::function<bool()>& done, Clock::duration limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until && service.Running()) {
            if (done()) return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    Options o_;
    Stage stage_;
};

// --- three instances on one queue, with kills ---------------------------------

// What the driver knows of one instance: its process, its output, the rows it
// works as its own lines tell.
struct Instance {
    std::string name;
    fs::path folder;
    std::unique_ptr<chaos::Service> service;
    std::unique_ptr<LineReader> out, geral;
    int incarnation = 0;
    std::set<std::string> working;
    bool draining = false;
};

class Instances {
  public:
    explicit Instances(const Options& o) : o_(o), stage_(o, Backend::Postgres) {
        for (int i = 1; i <= 3; ++i) {
            Instance in;
            in.name = "i" + std::to_string(i);
            in.folder = stage_.InstanceFolder(in.name);
            in.out = std::make_unique<LineReader>(in.folder / "zunfe.out");
            in.geral = std::make_unique<LineReader>(in.folder / "ZUNFeGeral.txt");
            instances_.push_back(std::move(in));
        }
    }

    int Run() {
        stage_.Enqueue(o_.notes);
        for (auto& in : instances_) Start(in);
        std::uniform_int_distribution<int> pause(200, 2500), which(0, 2), restartAfter(0, 800);
        int kills = 0;
        while (kills < o_.kills) {
            if (stage_.QueueSize() == 0) stage_.Enqueue(o_.notes);
            Observe(milliseconds(pause(stage_.rng())));
            Instance& victim = instances_[static_cast<std::size_t>(which(stage_.rng()))];
            victim.service->Kill(SIGKILL);
            ++kills;
            Drain(victim);
            victim.service.reset();
            victim.working.clear();
            Observe(milliseconds(restartAfter(stage_.rng())));
            Start(victim);
        }
        // No more kills: the three finish the queue.
        const auto limit = Clock::now() + std::chrono::minutes(5);
        while (stage_.QueueSize() > 0 && Clock::now() < limit) Observe(milliseconds(200));
        Observe(milliseconds(500));
        int exits = 0;
        for (auto& in : instances_) {
            if (!in.service->Running()) {
                ++exits;
                std::cout << "chaos: " << in.name << " terminou sozinha (saída " << in.service->exited()
                          << ")" << std::endl;
            } else {
                in.service->Kill(SIGTERM);
            }
            Drain(in);
        }
        std::cout << "chaos: linhas retomadas " << resumed_ << ", devolvidas pela liberação " << released_
                  << ", recusadas por já estarem com outra instância " << refused_ << std::endl;
        const auto [lost, duplicated] = stage_.CheckAuthorizedOrRecorded();
        std::cout << "chaos: " << kills << " kills of 3 instances, " << stage_.numords().size()
                  << " notes, lost " << lost << ", duplicated " << duplicated
                  << ", taken from a live instance " << takenFromLive_ << std::endl;
        if (lost != 0 || duplicated != 0 || takenFromLive_ != 0 || exits != 0) {
            stage_.KeepEvidence();
            return 1;
        }
        return 0;
    }

  private:
    void Start(Instance& in) {
        ++in.incarnation;
        in.service = std::make_unique<chaos::Service>(in.folder / "ZUNFe.ini", in.folder / "zunfe.out");
    }

    // Reads every instance's new lines for a while.
    void Observe(milliseconds span) {
        const auto until = Clock::now() + span;
        do {
            for (auto& in : instances_) Drain(in);
            std::this_thread::sleep_for(milliseconds(5));
        } while (Clock::now() < until);
    }

    void Drain(Instance& in) {
        if (in.draining) return;
        in.draining = true;
        for (const std::string& line : in.out->NewLines()) OnLine(in, line);
        // The release of stuck rows reports to the general log only.
        for (const std::string& line : in.geral->NewLines()) OnReleaseLine(in, line);
        in.draining = false;
    }

    // Instance `taker` takes row n: before judging, the others' lines so far
    // (a row let go by its instance is let go in a line written before the take).
    void Taken(Instance& taker, const std::string& n, const std::string& how) {
        for (auto& other : instances_)
            if (&other != &taker) Drain(other);
        for (auto& other : instances_) {
            if (&other == &taker || !other.service || !other.working.contains(n)) continue;
            ++takenFromLive_;
            std::cout << "chaos: numord " << n << " tomada por " << taker.name << " (" << how << ") enquanto "
                      << other.name << " (execução " << other.incarnation << ", viva) trabalhava nela"
                      << std::endl;
        }
    }

    void OnLine(Instance& in, const std::string& line) {
        static const std::regex selected(R"(Nota selecionada para [^:]*: (\d+)\.)");
        static const std::regex done(R"(Numord: (\d+)\. Nota enviada com êxito)");
        static const std::regex error(R"( ERRO\] Numord: (\d+)\.)");
        static const std::regex resumed(R"(Linhas da fila retomadas após interrupção: \d+ \(([\d, ]+)\))");
        static const std::regex refused(R"(Nota já em processamento por outra instância: (\d+))");
        static const std::regex number(R"(\d+)");
        std::smatch m;
        if (std::regex_search(line, m, selected)) {
            Taken(in, m[1], "envio");
            in.working = {m[1]};
        } else if (line.find("****** Fila liberada ******") != std::string::npos ||
                   line.find("***** Fila bloqueada ******") != std::string::npos) {
            in.working.clear();  // a new cycle: the last one's rows are let go
        } else if (std::regex_search(line, m, done) || std::regex_search(line, m, error)) {
            in.working.erase(m[1]);
        } else if (std::regex_search(line, m, resumed)) {
            const std::string list = m[1];
            for (std::sregex_iterator it(list.begin(), list.end(), number), end; it != end; ++it) {
                ++resumed_;
                Taken(in, it->str(), "retomada");
            }
        } else if (std::regex_search(line, m, refused)) {
            ++refused_;
        }
    }

    void OnReleaseLine(Instance& in, const std::string& line) {
        static const std::regex released(R"(Nota presa em envio [^:]*: (\d+))");
        std::smatch m;
        if (!std::regex_search(line, m, released)) return;
        ++released_;
        Taken(in, m[1], "liberação de nota presa");
    }

    Options o_;
    Stage stage_;
    std::vector<Instance> instances_;
    long takenFromLive_ = 0, resumed_ = 0, released_ = 0, refused_ = 0;
};

}  // namespace
}  // namespace zunfe::test

int main(int argc, char** argv) {
    using namespace zunfe::test;
    try {
        Options o = ParseArgs(argc, argv);
        if (!o.seedGiven) o.seed = std::random_device{}();
        std::cout << "chaos: semente " << o.seed << " (repetir com --seed " << o.seed << ")" << std::endl;
        ClearLeftOverImmutables();
        if (o.fault == Fault::Sqlite && o.readOnlySeconds > 0) {
            TempDir probe;
            if (!ReadOnlyErp::Possible(probe.path())) {
                std::cout << "chaos: esta máquina não torna um arquivo imutável (chattr +i: root com "
                             "CAP_LINUX_IMMUTABLE num sistema de arquivos que o aceite); ERP somente leitura "
                             "não testado"
                          << std::endl;
                return kSkipped;
            }
        }
        if (o.fault == Fault::Instances) return Instances(o).Run();
        return DatabaseFaults(o).Run();
    } catch (const std::exception& e) {
        std::cerr << "chaos: " << e.what() << std::endl;
        return 2;
    }
}
