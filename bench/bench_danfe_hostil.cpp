// Growth of the DANFE's cost with hostile input, at two sizes each: a file of
// many notes back to back (read), one unbroken description (wrapped) and a
// huge natOp (peak resident memory). Linear work doubles with the size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fixtures/nfe_samples.h"
#include "nfe/nfe_xml_reader.h"
#include "nfe/nfe_xml_writer.h"
#include "output/danfe_nota.h"
#include "output/danfe_pdf.h"

namespace {

using namespace zunfe;

// The process's peak resident memory in KB since the last reset.
double PicoRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string linha; std::getline(status, linha);)
        if (linha.rfind("VmHWM:", 0) == 0) return std::stod(linha.substr(6));
    return 0;
}

void ZerarPicoRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string XmlDaNota(const TNFe& nfe) {
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    return writer.GetXml();
}

// Bare NFe documents (no nfeProc) one after the other.
void BM_NotasEmSequencia(benchmark::State& state) {
    TNFe nfe = test::NFeSample("venda_normal");
    test::RefazerChave(nfe);
    const std::string nota = XmlDaNota(nfe);
    std::string arquivo;
    for (int64_t i = 0; i < state.range(0); ++i) arquivo += nota + "\n";
    for (auto _ : state) {
        TNotasFiscaisXml notas;
        notas.LoadFromString(arquivo);
        benchmark::DoNotOptimize(notas.Count());
    }
    state.counters["bytes"] = static_cast<double>(arquivo.size());
}
BENCHMARK(BM_NotasEmSequencia)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One item whose description is a single word of `range(0)` characters.
void BM_DanfeDescricaoSemQuebra(benchmark::State& state) {
    TNFe nfe = test::NotaAutorizada("venda_normal");
    nfe.Det[0].Prod.xProd = std::string(static_cast<size_t>(state.range(0)), 'W');
    TZuNFeDANFeRL danfe;
    for (auto _ : state) benchmark::DoNotOptimize(danfe.GerarPDFEmMemoria(nfe).size());
}
BENCHMARK(BM_DanfeDescricaoSemQuebra)->Arg(16000)->Arg(32000)->Iterations(1)->Unit(benchmark::kMillisecond);

// natOp of `range(0)` bytes: the peak resident memory the DANFE adds.
void BM_DanfeNatOpGrande(benchmark::State& state) {
    TNFe nfe = test::NotaAutorizada("venda_normal");
    TZuNFeDANFeRL danfe;
    benchmark::DoNotOptimize(danfe.GerarPDFEmMemoria(nfe).size());  // fonts loaded first
    nfe.Ide.natOp = std::string(static_cast<size_t>(state.range(0)), 'N');
    ZerarPicoRss();
    const double antes = PicoRssKb();
    for (auto _ : state) benchmark::DoNotOptimize(danfe.GerarPDFEmMemoria(nfe).size());
    state.counters["pico_rss_acrescimo_mb"] = (PicoRssKb() - antes) / 1024.0;
    state.counters["natop_mb"] = static_cast<double>(state.range(0)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DanfeNatOpGrande)->Arg(1 << 20)->Arg(5 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
