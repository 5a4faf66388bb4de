// The CPU cost of one note at each stage of its road, on the notes the demo ERP
// holds (one of every kind of invoice, assembled from SQLite): assembly from the
// ERP tables, XML writing, signing, schema validation and DANFE rendering. Each
// benchmark takes the next note of the ten in turn, so the figure is the
// average over the kinds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "assembly/montar_nfe.h"
#include "db/connection.h"
#include "db/db_settings.h"
#include "dfe/dfe_ssl.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/sqlite_erp.h"
#include "fixtures/test_pki.h"
#include "nfe/nfe_xml_writer.h"
#include "output/danfe_pdf.h"

namespace {

using namespace zunfe;

struct Etapas {
    test::SqliteErp erp;
    soci::session sql;
    Dialect dialect{DbKind::Sqlite};
    test::TempDir logs;
    MontagemOpcoes opcoes;
    std::vector<std::string> numords;
    std::vector<TNFe> notas;
    std::vector<std::string> xmls, assinados;
    TDFeSSL ssl;
    std::string schema = (std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas" / "nfe_v4.00.xsd").string();
    TZuNFeDANFeRL danfe;
    std::string erro;

    Etapas() {
        int n = 100;
        for (test::ErpInvoiceKind kind : test::kAllErpInvoiceKinds) {
            numords.push_back(std::to_string(++n));
            test::InsertErpInvoice(erp, kind, numords.back());
        }
        DbSettings settings;
        settings.tipoBd = 3;
        settings.nomeBd = erp.nomeBd();
        ResetSchemaChecked();
        if (!ConnectDatabase(sql, settings, ActivityLog{nullptr, ""}, ZUNFE_BIN_DIR)) {
            erro = "sem conexão com o ERP";
            return;
        }
        opcoes.pastaPrograma = ZUNFE_BIN_DIR;
        ssl.SetSSLLib(TSSLLib::libOpenSSL);
        ssl.SetArquivoPFX(test::SharedTestPki().companyPfx.string());
        ssl.SetSenha(test::SharedTestPki().pfxPassword);
        ssl.CarregarCertificado();
        for (const std::string& numord : numords) {
            NFeMontada m;
            if (!Montar(numord, m)) {
                erro = "montagem falhou: " + numord;
                return;
            }
            xmls.push_back(GerarXmlNFe(m.nfe).xml);  // also gives the note its key
            notas.push_back(m.nfe);
            assinados.push_back(AssinarDocumento(ssl, xmls.back(), TDocumentoAssinado::NFe));
            std::string msg;
            if (!ssl.Validar(assinados.back(), schema, msg)) {
                erro = "nota " + numord + " inválida: " + msg;
                return;
            }
        }
        danfe.GerarPDFEmMemoria(notas.front());  // fonts loaded before timing
    }

    // A trial assembly: a failure would only go to the log, never to the ERP's rows.
    bool Montar(const std::string& numord, NFeMontada& out) {
        MontagemEntrada entrada;
        entrada.numord = numord;
        entrada.registrarFalhas = false;
        return MontarNFeDoBanco(DbContext{sql, dialect, (logs / "ZUNFeEnvio.txt").string(), "1"}, entrada,
                                opcoes, out);
    }
};

Etapas& Get() {
    static Etapas etapas;
    return etapas;
}

bool Pronto(benchmark::State& state, Etapas& e) {
    if (!e.erro.empty()) state.SkipWithError(e.erro.c_str());
    return e.erro.empty();
}

void BM_1_MontagemSqlite(benchmark::State& state) {
    Etapas& e = Get();
    if (!Pronto(state, e)) return;
    std::size_t i = 0;
    for (auto _ : state) {
        NFeMontada m;
        benchmark::DoNotOptimize(e.Montar(e.numords[i++ % e.numords.size()], m));
    }
}

void BM_2_GerarXml(benchmark::State& state) {
    Etapas& e = Get();
    if (!Pronto(state, e)) return;
    std::size_t i = 0;
    for (auto _ : state) {
        TNFe nfe = e.notas[i++ % e.notas.size()];
        benchmark::DoNotOptimize(GerarXmlNFe(nfe).xml.size());
    }
}

void BM_3_Assinar(benchmark::State& state) {
    Etapas& e = Get();
    if (!Pronto(state, e)) return;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            AssinarDocumento(e.ssl, e.xmls[i++ % e.xmls.size()], TDocumentoAssinado::NFe));
}

void BM_4_ValidarSchema(benchmark::State& state) {
    Etapas& e = Get();
    if (!Pronto(state, e)) return;
    std::size_t i = 0;
    std::string msg;
    for (auto _ : state)
        benchmark::DoNotOptimize(e.ssl.Validar(e.assinados[i++ % e.assinados.size()], e.schema, msg));
}

void BM_5_Danfe(benchmark::State& state) {
    Etapas& e = Get();
    if (!Pronto(state, e)) return;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(e.danfe.GerarPDFEmMemoria(e.notas[i++ % e.notas.size()]).size());
}

BENCHMARK(BM_1_MontagemSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_2_GerarXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3_Assinar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_4_ValidarSchema)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_5_Danfe)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
