// Notes per second end to end, and the memory of the service while it works:
// `zunfe --headless` as its own process over a SQLite ERP (WAL) holding 1000 (and, for memory, 5000)
// queued invoices of every kind, against the simulator on loopback, DANFE
// included, synchronously and by receipt, with the simulator answering at once
// or after 500 ms (a common time of the real authorizers) and 1, 8 or 32 notes
// in flight (EnviosSimultaneos). One cycle takes the whole queue. Resident memory is sampled while
// the notes go out: the counters give it after the first tenth and at the end, and the peak.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/kit/erp_invoices.h"
#include "demo/site/demo_site.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace zunfe::demo;

long long Autorizadas(ErpFile& erp) {
    return erp.Count(
        "select (select count(*) from complementonfsaida where situacaonfe = '6' and numord < 900000) + "
        "(select count(*) from complementonfentra where situacaonfe = '6')");
}

struct Modo {
    bool sincrono = true;
    std::string sqlite;  // the service's SQLite connection options
};

// ZUNFE_BENCH_PERFIL: words put before the service's command line, to profile
// it (e.g. "valgrind --tool=callgrind --callgrind-out-file=/tmp/zunfe.cg");
// ZUNFE_BENCH_NOTAS: another number of notes, for such a slow run.
std::vector<std::string> Perfilador() {
    std::vector<std::string> words;
    std::istringstream in(std::getenv("ZUNFE_BENCH_PERFIL") ? std::getenv("ZUNFE_BENCH_PERFIL") : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Arguments: notes, the simulator's latency in ms, notes in flight.
void BM_NotasPorSegundo(benchmark::State& state, Modo modo) {
    const char* outras = std::getenv("ZUNFE_BENCH_NOTAS");
    const int notas = outras ? std::atoi(outras) : static_cast<int>(state.range(0));
    const int latencia = static_cast<int>(state.range(1));
    const int envios = static_cast<int>(state.range(2));
    for (auto _ : state) {
        zunfe::test::TempDir dir;
        const SiteLayout site{dir / "run"};
        const Programs programs = Programs::BesideThisProgram();
        const TestPki pki = PrepareSite(site, programs);
        ErpFile erp(site.Erp());
        std::string sql = "BEGIN;\n";
        for (int i = 0; i < notas; ++i) {
            const ErpInvoiceKind kind = kAllErpInvoiceKinds[i % std::size(kAllErpInvoiceKinds)];
            for (const std::string& s : ErpInvoiceStatements(kind, std::to_string(10001 + i)))
                sql += s + ";\n";
        }
        erp.Exec(sql + "COMMIT;");
        SiteService sim = StartSimulator(site, programs, pki, false, latencia);
        WriteSettings(site, pki,
                      {.filial = "01",
                       .sincrono = modo.sincrono,
                       .esperaRecibo = 5,
                       .smtpPort = 0,
                       .smtpPassword = {},
                       .sqliteOptions = modo.sqlite,
                       .enviosSimultaneos = envios});

        const auto inicio = std::chrono::steady_clock::now();
        std::vector<std::string> argv = Perfilador();
        argv.insert(argv.end(), {programs.Zunfe().string(), "--headless", "--config", site.Ini().string(),
                                 "--cycles", "1"});
        ChildProcess zunfe({.argv = argv, .env = {}, .output = site.ZunfeOutput(), .ownSession = false});
        // Resident memory after the first tenth of the notes, at half and at the end:
        // flat means the second half adds no more than the first.
        // The peak is the service's own high-water mark while it runs: the
        // kernel's figure at exit (ru_maxrss) also counts this program's memory,
        // which the child held between fork and exec.
        long rssDecimo = 0, rssMetade = 0, rssFinal = 0, rssPico = 0;
        while (zunfe.Running()) {
            const MemoryUse uso = ReadMemoryUse(zunfe.pid());
            const long long feitas = Autorizadas(erp);
            if (uso.currentKb > 0) {
                if (feitas <= notas / 10) rssDecimo = uso.currentKb;
                if (feitas <= notas / 2) rssMetade = uso.currentKb;
                rssFinal = uso.currentKb;
                rssPico = std::max(rssPico, uso.peakKb);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const int rc = zunfe.Wait();
        const double segundos =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        sim.process->Stop();
        state.counters["cpu_zunfe_ms_por_nota"] = zunfe.CpuSeconds() * 1000 / notas;
        state.counters["cpu_simulador_ms_por_nota"] = sim.process->CpuSeconds() * 1000 / notas;
        const long long feitas = Autorizadas(erp);
        if (rc != 0 || feitas != notas) {
            state.SkipWithError(("zunfe terminou com " + std::to_string(rc) + ", " + std::to_string(feitas) +
                                 " notas autorizadas; veja " + site.ZunfeOutput().string())
                                    .c_str());
            return;
        }
        state.SetIterationTime(segundos);
        state.counters["notas_por_s"] = notas / segundos;
        state.counters["latencia_ms"] = latencia;
        state.counters["envios"] = envios;
        state.counters["rss_decimo_MB"] = rssDecimo / 1024.0;
        state.counters["rss_metade_MB"] = rssMetade / 1024.0;
        state.counters["rss_final_MB"] = rssFinal / 1024.0;
        state.counters["rss_pico_MB"] = rssPico / 1024.0;
    }
}

constexpr const char* kWal = "timeout=10 synchronous=normal";

void Envios(benchmark::internal::Benchmark* b, int notas, std::initializer_list<int> latencias,
            std::initializer_list<int> envios) {
    b->ArgNames({"notas", "latencia_ms", "envios"});
    for (int l : latencias)
        for (int e : envios) b->Args({notas, l, e});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

// WAL with a sync at checkpoints only, as SQLite advises for WAL, at once and
// at the latency of a real authorizer, one note at a time and several in flight.
BENCHMARK_CAPTURE(BM_NotasPorSegundo, sincrono, Modo{true, kWal})->Apply([](auto* b) {
    Envios(b, 1000, {0, 500}, {1, 8, 32});
});
// SQLite's default of a sync at every commit (the service commits each statement).
BENCHMARK_CAPTURE(BM_NotasPorSegundo, sincrono_sync_por_commit, Modo{true, ""})->Apply([](auto* b) {
    Envios(b, 1000, {0}, {1});
});
// Memory over a longer queue with the most notes in flight: the DANFE keeps
// the shaping of up to 4096 text lines for the process, which fills over the
// first couple of thousand notes; from then on the resident set should stay
// where it is.
BENCHMARK_CAPTURE(BM_NotasPorSegundo, sincrono_memoria, Modo{true, kWal})->Apply([](auto* b) {
    Envios(b, 5000, {0}, {32});
});
// By receipt each note waits before its receipt query: at least the shortest
// setting (Timeout=5: the average time the status service last gave, five
// seconds until it has given one). One at a time that wait sets the rate, so a
// short queue shows it; with 32 in flight the waits overlap.
BENCHMARK_CAPTURE(BM_NotasPorSegundo, por_recibo, Modo{false, kWal})->Apply([](auto* b) {
    Envios(b, 20, {0}, {1});
});
BENCHMARK_CAPTURE(BM_NotasPorSegundo, por_recibo_em_voo, Modo{false, kWal})->Apply([](auto* b) {
    Envios(b, 1000, {0}, {32});
});

}  // namespace

BENCHMARK_MAIN();
