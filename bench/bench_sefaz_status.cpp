// 100 status requests to the simulator over mutual TLS: over the one kept
// connection of the HTTP back-end, against a new connection (and full
// handshake) for each request. The simulator itself closes a connection after
// five requests, so the kept case reconnects every fifth request (with session
// resumption); the counter shows how many connections each case opened.
#include <benchmark/benchmark.h>

#include "dfe/nfe_servicos.h"
#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace {

using namespace zunfe;
using zunfe::test::TempDir;
using zunfe::test::WriteFile;

struct Ambiente {
    zunfe::test::sim::Simulator sim;
    TempDir dir;
    TDFeSSL ssl;
    TConfiguracoesNFe conf;
    std::unique_ptr<EndpointTable> endpoints;
    TNotasFiscaisXml notas;
    std::unique_ptr<TNFeServicosContexto> ctx;

    Ambiente() {
        const auto& pki = zunfe::test::SharedTestPki();
        WriteFile(dir / "servicos.ini", zunfe::sim::EndpointOverrideIni(sim.port(), "SP"));
        endpoints = std::make_unique<EndpointTable>(dir / "servicos.ini");
        ssl.SetSSLLib(TSSLLib::libOpenSSL);
        ssl.SetArquivoPFX(pki.companyPfx.string());
        ssl.SetSenha(pki.pfxPassword);
        ssl.CABundle = pki.caCert.string();
        ssl.CarregarCertificado();
        conf.WebServices.SetUF("SP");
        conf.WebServices.Ambiente = TZuTipoAmbiente::taHomologacao;
        ctx = std::make_unique<TNFeServicosContexto>(ssl, conf, *endpoints, notas);
    }
};

Ambiente& Get() {
    static Ambiente a;
    return a;
}

void Status100(benchmark::State& state, bool novaConexao) {
    Ambiente& a = Get();
    TNFeStatusServico status(*a.ctx);
    long conexoes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            if (novaConexao) {
                // A new back-end object has no connection and no TLS session to resume.
                conexoes += a.ssl.SSLHttpClass().ConexoesAbertas();
                a.ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
                a.ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
            }
            if (!status.Executar()) {
                state.SkipWithError("status diferente de 107");
                return;
            }
        }
    }
    conexoes += a.ssl.SSLHttpClass().ConexoesAbertas();
    state.counters["conexoes_por_100"] =
        benchmark::Counter(static_cast<double>(conexoes) / static_cast<double>(state.iterations()));
    a.ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    a.ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
}

void BM_Status100ConexaoMantida(benchmark::State& state) {
    Status100(state, false);
}
void BM_Status100ConexaoNova(benchmark::State& state) {
    Status100(state, true);
}

BENCHMARK(BM_Status100ConexaoMantida)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Status100ConexaoNova)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
