// The kill test: `zunfe --headless` works a queue of invoices against the
// simulator while this driver kills it with SIGKILL at random instants and
// starts it again, until the number of kills is reached and the queue is
// empty. Then every invoice must be authorized exactly once, at the simulator
// and in the ERP (state, key, protocol, XML file), or stand in a recorded
// error state; nothing may be lost and nothing sent twice.
//
//   zunfe-chaos [--kills N] [--notes M] [--backend sqlite|postgres] [--seed S] [--envios E]
//
// The last line is "chaos: K kills, M notes, lost L, duplicated D"; the exit
// code is 0 only when L and D are 0. The seed is printed first, so a failing
// run can be replayed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <soci/soci.h>

#include "app/settings.h"
#include "db/erp_backend.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"
using sqlite_api::sqlite3;  // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

extern char** environ;

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int kills = 200;
    int notes = 50;
    Backend backend = Backend::Sqlite;
    unsigned long long seed = 0;
    bool seedGiven = false;
    int envios = 1;  // the service's EnviosSimultaneos
};

Options ParseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--kills" && hasValue)
            o.kills = std::stoi(argv[++i]);
        else if (a == "--notes" && hasValue)
            o.notes = std::stoi(argv[++i]);
        else if (a == "--backend" && hasValue) {
            const std::string b = argv[++i];
            if (b != "sqlite" && b != "postgres") throw std::invalid_argument("--backend sqlite|postgres");
            o.backend = b == "sqlite" ? Backend::Sqlite : Backend::Postgres;
        } else if (a == "--envios" && hasValue) {
            o.envios = std::stoi(argv[++i]);
        } else if (a == "--seed" && hasValue) {
            o.seed = std::stoull(argv[++i]);
            o.seedGiven = true;
        } else
            throw std::invalid_argument(
                "uso: zunfe-chaos [--kills N] [--notes M] [--backend sqlite|postgres] "
                "[--seed S] [--envios E]");
    }
    if (o.kills < 0 || o.notes < 1 || o.envios < 1 || o.envios > kMaxEnviosSimultaneos)
        throw std::invalid_argument("--kills >= 0, --notes >= 1, --envios 1 a 64");
    return o;
}

// One run of the service; its output goes to a file of the work folder.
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
    // The exit status (or 128 + signal).
    int Kill(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool Running() {
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }

  private:
    pid_t pid_ = -1;
};

class Chaos {
  public:
    explicit Chaos(const Options& o) : o_(o), rng_(o.seed), erp_(o.backend) {
        const auto& pki = SharedTestPki();
        sim_ = std::make_unique<sim::SimProcess>(dir_ / "sefaz.db");
        WriteFile(dir_ / "servicos.ini", zunfe::sim::EndpointOverrideIni(sim_->port(), "SP"));
        fs::create_directory_symlink(sim::SchemaDir(), dir_ / "Schemas");
        settings_.tipoBd = erp_.settings.tipoBd;
        settings_.nomeBd = erp_.settings.nomeBd;
        settings_.connectionString = erp_.settings.connectionString;
        settings_.caminhoCert = pki.companyPfx.string();
        settings_.senhaCert = pki.pfxPassword;
        settings_.SSLLib = 1;
        settings_.CryptLib = 1;
        settings_.HttpLib = 3;
        settings_.XmlSignLib = 4;
        settings_.SSLType = 5;
        settings_.ufWs = "SP";
        settings_.ambienteWs = 2;
        settings_.caBundle = pki.caCert.string();
        settings_.iniServicos = (dir_ / "servicos.ini").string();
        settings_.localArquivo = (dir_ / "ws").string();
        settings_.localNfe = (dir_ / "nfe").string();
        settings_.localInu = (dir_ / "inu").string();
        settings_.localCan = (dir_ / "eventos").string();
        settings_.filial = "01";
        settings_.modoExecucao = 1;
        settings_.enviosSimultaneos = o.envios;
        if (o.backend == Backend::Sqlite) erp_.Exec("PRAGMA journal_mode=WAL");
    }

    int Run() {
        int kills = 0;
        Enqueue();
        std::uniform_int_distribution<int> instant(0, 2500);  // ms after the start
        std::bernoulli_distribution sincrono(0.7);
        std::bernoulli_distribution atWork(0.5);
        std::uniform_int_distribution<int> shortly(0, 600);
        while (kills < o_.kills) {
            if (QueueSize() == 0) Enqueue();
            WriteSettings(sincrono(rng_));
            Service service(config(), dir_ / "zunfe.out");
            if (atWork(rng_)) {
                // Half the kills strike once the service is at work (its first
                // history line), a moment later: inside a send, a recording, a query.
                const std::string before = HistoryCount();
                const auto limit = Clock::now() + std::chrono::seconds(20);
                while (HistoryCount() == before && Clock::now() < limit && service.Running())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::this_thread::sleep_for(std::chrono::milliseconds(shortly(rng_)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(instant(rng_)));
            }
            service.Kill(SIGKILL);
            ++kills;
        }
        // No more kills: the service finishes what is left.
        WriteSettings(true);
        {
            Service service(config(), dir_ / "zunfe.out");
            const auto limit = Clock::now() + std::chrono::minutes(5);
            while (QueueSize() > 0 && Clock::now() < limit && service.Running())
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            service.Kill(SIGTERM);
        }
        const std::string out = ReadFile(dir_ / "zunfe.out");
        auto count = [&](const std::string& text) {
            long n = 0;
            for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
            return n;
        };
        std::cout
            << "chaos: inícios que retomaram linhas " << count("Linhas da fila retomadas após interrupção")
            << ", consultas por chave antes de enviar "
            << count("Consultando a chave na SEFAZ antes de enviar") << ", notas achadas já autorizadas "
            << erp_.Scalar(
                       "select count(*) from historiconfe where historico like 'NFe já autorizada na SEFAZ%'")
                   .value_or("?")
            << std::endl;
        const auto [lost, duplicated] = Check();
        std::cout << "chaos: " << kills << " kills, " << numords_.size() << " notes, lost " << lost
                  << ", duplicated " << duplicated << std::endl;
        return lost == 0 && duplicated == 0 ? 0 : 1;
    }

  private:
    fs::path config() const { return dir_ / "ZUNFe.ini"; }

    void WriteSettings(bool sincrono) {
        ServiceSettings s = settings_;
        s.sincrono = sincrono;
        SaveSettings(config(), s);
    }

    void Enqueue() {
        for (int i = 0; i < o_.notes; ++i) {
            const std::string n = std::to_string(next_++);
            InsertErpInvoice([&](const std::string& sql) { erp_.Exec(sql); }, ErpInvoiceKind::VendaIcms, n);
            numords_.push_back(n);
        }
    }

    std::string HistoryCount() { return erp_.Scalar("select count(*) from historiconfe").value_or("0"); }

    long long QueueSize() { return std::stoll(erp_.Scalar("select count(*) from filanfe").value_or("0")); }

    std::string AtSefaz(soci::session& store, const std::string& sql) {
        std::string value;
        soci::indicator ind = soci::i_ok;
        store << sql, soci::into(value, ind);
        return store.got_data() && ind == soci::i_ok ? value : "";
    }

    std::string NoteFile(const std::string& chave) {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir_ / "nfe", ec))
            if (e.path().filename() == chave + "-nfe.xml") return ReadFile(e.path());
        return {};
    }

    std::pair<int, int> Check() {
        soci::session store("sqlite3", "db=" + (dir_ / "sefaz.db").string());
        int lost = 0, duplicated = 0, authorized = 0;
        std::map<std::string, int> failed;  // recorded error state -> notes
        for (const std::string& n : numords_) {
            auto erp = [&](const std::string& column) {
                return erp_.Scalar("select " + column + " from complementonfsaida where numord = " + n)
                    .value_or("");
            };
            const std::string estado = erp("situacaonfe"), chave = erp("chavedeacessonfe"),
                              protocolo = erp("numeroprotocolo");
            const std::string retorno =
                erp_.Scalar("select situacaonfe from filaretornonfe where numord = " + n).value_or("");
            const bool naFila =
                erp_.Scalar("select count(*) from filanfe where numord = " + n).value_or("0") != "0";
            const std::string autorizadas = AtSefaz(store, "select count(*) from nota where nnf = " + n);
            const std::string pedidos =
                AtSefaz(store, "select count(*) from pedido_autorizacao where nnf = " + n);
            const std::string nProt = AtSefaz(store, "select nprot from nota where nnf = " + n);
            std::string falha;
            if (autorizadas == "1") {
                if (estado != "6" || retorno != "6")
                    falha = "autorizada na SEFAZ, estado no ERP " + estado + "/" + retorno;
                else if (protocolo != nProt)
                    falha = "protocolo no ERP " + protocolo + ", na SEFAZ " + nProt;
                else if (NoteFile(chave).find("<nProt>" + nProt + "</nProt>") == std::string::npos)
                    falha = "arquivo " + chave + "-nfe.xml sem o protocolo";
            } else if (naFila || estado.empty() || estado == "6" || estado == "2" ||
                       erp_.Scalar("select count(*) from inconsistencianfe where numord = " + n)
                               .value_or("0") == "0") {
                falha = "não autorizada e sem estado de erro registrado (estado " + estado + ")";
            }
            if (falha.empty() && autorizadas == "1") ++authorized;
            if (falha.empty() && autorizadas != "1") ++failed[estado];
            if (!falha.empty()) {
                ++lost;
                std::cout << "perdida: numord " << n << ": " << falha << std::endl;
            }
            if (autorizadas != "0" && autorizadas != "1") {
                ++duplicated;
                std::cout << "duplicada: numord " << n << " autorizada " << autorizadas << " vezes"
                          << std::endl;
            } else if (pedidos != "0" && pedidos != "1") {
                ++duplicated;
                std::cout << "duplicada: numord " << n << " enviada " << pedidos << " vezes" << std::endl;
            }
        }
        std::cout << "chaos: autorizadas " << authorized;
        for (const auto& [estado, n] : failed) std::cout << ", estado " << estado << ": " << n;
        std::cout << std::endl;
        return {lost, duplicated};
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

}  // namespace
}  // namespace zunfe::test

int main(int argc, char** argv) {
    try {
        zunfe::test::Options o = zunfe::test::ParseArgs(argc, argv);
        if (!o.seedGiven) o.seed = std::random_device{}();
        std::cout << "chaos: semente " << o.seed << " (repetir com --seed " << o.seed << ")" << std::endl;
        return zunfe::test::Chaos(o).Run();
    } catch (const std::exception& e) {
        std::cerr << "chaos: " << e.what() << std::endl;
        return 2;
    }
}
