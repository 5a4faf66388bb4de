// DANFE rendering time per one-page and per ten-page note, and the resident
// memory before and after many renders in one process.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <string>

#include "fixtures/nfe_samples.h"
#include "output/danfe_nota.h"
#include "output/danfe_pdf.h"

namespace {

using namespace zunfe;

// Counts page objects by searching for "/Type /Page" and skipping each match that goes on as
// "/Type /Pages", the page-tree node. For example, a PDF with one "/Type /Pages" and three "/Type
// /Page" gives 3.
size_t Paginas(const std::string& pdf) {
    size_t n = 0;
    for (auto p = pdf.find("/Type /Page"); p != std::string::npos; p = pdf.find("/Type /Page", p + 1))
        if (pdf.compare(p, 12, "/Type /Pages") != 0) ++n;
    return n;
}

double RssKb() {
    long paginas = 0, residentes = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &paginas, &residentes) != 2) residentes = 0;
        std::fclose(f);
    }
    // The second field of statm is the resident size in pages, turned into KB: 2500 pages × 4096
    // bytes / 1024 = 10000 KB. If the file cannot be opened or read, the result is 0.
    return static_cast<double>(residentes) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// The smallest item count whose DANFE has `paginas` pages.
TNFe NotaComPaginas(TZuNFeDANFeRL& danfe, size_t paginas) {
    // Tries 10, 15, 20 … 990 items and renders each candidate once. The first note with at least
    // `paginas` pages wins; when none reaches it, the 990-item note is returned whatever its page
    // count.
    for (int itens = 10; itens <= 990; itens += 5) {
        TNFe nfe = test::Autorizada(test::NFeSampleWithItems(itens));
        if (Paginas(danfe.GerarPDFEmMemoria(nfe)) >= paginas) return nfe;
    }
    return test::Autorizada(test::NFeSampleWithItems(990));
}

void BM_DanfeUmaPagina(benchmark::State& state) {
    TZuNFeDANFeRL danfe;
    const TNFe nfe = test::NotaAutorizada("venda_normal");
    std::string pdf = danfe.GerarPDFEmMemoria(nfe);  // fonts loaded before timing
    for (auto _ : state) {
        pdf = danfe.GerarPDFEmMemoria(nfe);
        // Handing the buffer to DoNotOptimize keeps the render from being dropped as unused.
        benchmark::DoNotOptimize(pdf.data());
    }
    // The counters read the PDF of the last timed render.
    state.counters["paginas"] = static_cast<double>(Paginas(pdf));
    state.counters["bytes"] = static_cast<double>(pdf.size());
}
BENCHMARK(BM_DanfeUmaPagina)->Unit(benchmark::kMillisecond);

void BM_DanfeDezPaginas(benchmark::State& state) {
    TZuNFeDANFeRL danfe;
    // The search renders through the same `danfe` outside the timed loop, so these trial renders
    // also warm it up.
    const TNFe nfe = NotaComPaginas(danfe, 10);
    std::string pdf;
    for (auto _ : state) {
        pdf = danfe.GerarPDFEmMemoria(nfe);
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["paginas"] = static_cast<double>(Paginas(pdf));
    state.counters["itens"] = static_cast<double>(nfe.Det.Count());
}
BENCHMARK(BM_DanfeDezPaginas)->Unit(benchmark::kMillisecond);

// Resident memory after a warm-up and after `state.range(0)` more renders:
// flat when nothing accumulates per DANFE.
void BM_DanfeMemoria(benchmark::State& state) {
    TZuNFeDANFeRL danfe;
    TNFe notas[] = {test::NotaAutorizada("venda_normal"), test::Autorizada(test::NFeSampleWithItems(60))};
    danfe.opcoes.TipoDANFE = TZuTipoImpressao::tiRetrato;
    // Fifty alternating renders fill whatever the renderer and allocator keep, so `antes` is read
    // after that growth.
    for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(danfe.GerarPDFEmMemoria(notas[i % 2]).size());
    const double antes = RssKb();
    for (auto _ : state) {
        // With Iterations(1) the body runs once, so exactly range(0) renders fall between the two
        // readings.
        for (int64_t i = 0; i < state.range(0); ++i)
            benchmark::DoNotOptimize(danfe.GerarPDFEmMemoria(notas[i % 2]).size());
    }
    const double depois = RssKb();
    state.counters["rss_antes_kb"] = antes;
    state.counters["rss_depois_kb"] = depois;
    state.counters["rss_crescimento_kb"] = depois - antes;
    // With Arg(1000) and one iteration this gives 1000 × 1 = 1000.
    state.counters["renders"] =
        static_cast<double>(state.range(0) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DanfeMemoria)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
