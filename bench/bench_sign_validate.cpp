// Signing plus schema validation of one note, the step every NF-e goes through
// before it is sent: a 10-item note from the writer, the test company's A1
// certificate and the layout's schema (parsed once, as in the service).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "dfe/dfe_ssl.h"
#include "fixtures/nfe_samples.h"
#include "fixtures/test_pki.h"
#include "nfe/nfe_xml_writer.h"

namespace {

using namespace zunfe;

struct Ambiente {
    TDFeSSL ssl;
    std::string xml;
    std::string schema;

    Ambiente() {
        ssl.SetSSLLib(TSSLLib::libOpenSSL);
        ssl.SetArquivoPFX(test::SharedTestPki().companyPfx.string());
        ssl.SetSenha(test::SharedTestPki().pfxPassword);
        ssl.CarregarCertificado();
        TNFe nfe = test::NFeSample("nota_10_itens");
        xml = GerarXmlNFe(nfe).xml;
        schema = (std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas" / "nfe_v4.00.xsd").string();
    }
};

Ambiente& Get() {
    static Ambiente ambiente;
    return ambiente;
}

// Fails the benchmark when the signed note does not validate: a fast wrong answer is no answer.
bool Pronto(benchmark::State& state, Ambiente& a) {
    std::string msg;
    const std::string assinado = AssinarDocumento(a.ssl, a.xml, TDocumentoAssinado::NFe);
    if (!a.ssl.Validar(assinado, a.schema, msg)) {
        state.SkipWithError(("nota assinada inválida: " + msg).c_str());
        return false;
    }
    state.counters["bytes"] = static_cast<double>(a.xml.size());
    return true;
}

void BM_AssinarEValidar(benchmark::State& state) {
    Ambiente& a = Get();
    if (!Pronto(state, a)) return;
    std::string msg;
    for (auto _ : state) {
        const std::string assinado = AssinarDocumento(a.ssl, a.xml, TDocumentoAssinado::NFe);
        const bool ok = a.ssl.Validar(assinado, a.schema, msg);
        benchmark::DoNotOptimize(ok);
    }
}

void BM_Assinar(benchmark::State& state) {
    Ambiente& a = Get();
    if (!Pronto(state, a)) return;
    for (auto _ : state) benchmark::DoNotOptimize(AssinarDocumento(a.ssl, a.xml, TDocumentoAssinado::NFe));
}

void BM_Validar(benchmark::State& state) {
    Ambiente& a = Get();
    if (!Pronto(state, a)) return;
    const std::string assinado = AssinarDocumento(a.ssl, a.xml, TDocumentoAssinado::NFe);
    std::string msg;
    for (auto _ : state) benchmark::DoNotOptimize(a.ssl.Validar(assinado, a.schema, msg));
}

void BM_VerificarAssinatura(benchmark::State& state) {
    Ambiente& a = Get();
    if (!Pronto(state, a)) return;
    const std::string assinado = AssinarDocumento(a.ssl, a.xml, TDocumentoAssinado::NFe);
    std::string msg;
    for (auto _ : state) benchmark::DoNotOptimize(a.ssl.VerificarAssinatura(assinado, msg));
}

BENCHMARK(BM_AssinarEValidar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assinar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerificarAssinatura)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
