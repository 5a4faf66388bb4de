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
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

class Chaos {
  public:
    explicit Chaos(const Options& o) : o_(o), rng_(o.seed), erp_(o.backend) {
        sim_ = std::make_unique<sim::SimProcess>(dir_ / "sefaz.db");
        WriteFile(dir_ / "servicos.ini", zunfe::sim::EndpointOverrideIni(sim_->port(), "SP"));
        fs::create_directory_symlink(sim::SchemaDir(), dir_ / "Schemas");
        settings_ = chaos::BaseSettings(erp_.settings, dir_.path());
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
            chaos::Service service(config(), dir_ / "zunfe.out");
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
            chaos::Service service(config(), dir_ / "zunfe.out");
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

    std::pair<int, int> Check() {
        auto scalar = [&](const std::string& sql) { return erp_.Scalar(sql).value_or(""); };
        return chaos::CheckNotes(dir_ / "sefaz.db", numords_, scalar,
                                 [&](const std::string& n, const chaos::NoteView& v) {
                                     return chaos::AuthorizedOrRecorded(dir_ / "nfe", n, v, scalar);
                                 });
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
