// Several queued notes in flight at once in one service, against the simulator
// answering late, on a SQLite (WAL) and a PostgreSQL ERP: each note takes the
// same road as alone, is authorized once with its own protocol, a database
// failure in one stops the step without losing the others, two services on one
// queue never work a row twice, and SIGTERM lets the notes in flight finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "app/headless_runner.h"
#include "app/processing_cycle.h"
#include "app/settings.h"
#include "db/connection.h"
#include "db/erp_backend.h"  // soci puts sqlite3.h inside namespace sqlite_api
#include "db/record_operations.h"
#include "demo/kit/child_process.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/sim_store_value.h"
#include "fixtures/xml_check.h"
using sqlite_api::sqlite3;  // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

// fontconfig keeps its caches for the life of the process (the DANFE is rendered here).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;

class NotesInFlightAtSefaz : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        WriteFile(pasta / "servicos.ini", zunfe::sim::EndpointOverrideIni(simulador.port(), "SP"));
        db = std::make_unique<ErpDatabase>(GetParam());
        if (GetParam() == Backend::Sqlite) db->Exec("pragma journal_mode=wal");
        // Long enough that the notes of one step are out at the same time.
        simulador.Set({{"latency", "400"}});
    }

    // A settings folder of its own (logs, files) for one service.
    fs::path Servico(const std::string& nome, int envios, bool sincrono = true) {
        const fs::path dir = pasta / nome;
        servicos.push_back(dir.string());
        for (const char* d : {"ws", "nfe", "pdf"}) fs::create_directories(dir / d);
        if (!fs::exists(dir / "Schemas")) fs::create_directory_symlink(sim::SchemaDir(), dir / "Schemas");
        const auto& pki = SharedTestPki();
        WriteFile(dir / "ZUNFe.ini", "[Banco de Dados]\r\nTipo=" + std::to_string(db->settings.tipoBd) +
                                         "\r\nDataBase=" + db->settings.nomeBd +
                                         "\r\nConnectionString=" + db->settings.connectionString +
                                         "\r\n[Certificado]\r\nCaminho=" + pki.companyPfx.string() +
                                         "\r\nSenha=" + EncodePasswordLegacy(pki.pfxPassword) +
                                         "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n"
                                         "[Geral]\r\nFilial=01\r\nEnviosSimultaneos=" +
                                         std::to_string(envios) + "\r\nPathSalvar=" + (dir / "ws").string() +
                                         "\r\n[Arquivo]\r\nPathNFe=" + (dir / "nfe").string() +
                                         "\r\nPathPdf=" + (dir / "pdf").string() +
                                         "\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\nSSLType=5\r\nSincrono=" +
                                         (sincrono ? "1" : "0") + "\r\nCABundle=" + pki.caCert.string() +
                                         "\r\nIniServicos=" + (pasta / "servicos.ini").string() + "\r\n");
        return dir;
    }
    // One cycle of the service of `dir` in this process; the exit code.
    int Ciclo(const fs::path& dir) {
        ResetSchemaChecked();
        ClearBranchListCache();
        HeadlessOptions options{.configFile = (dir / "ZUNFe.ini").string(),
                                .cycles = 1,
                                .cycleInterval = std::chrono::milliseconds(1)};
        return RunHeadless("zunfe", options, BuildServices);
    }
    // The real program, for the tests that run it as the operator does.
    demo::ChildProcess Programa(const fs::path& dir, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv{std::string(ZUNFE_BIN_DIR) + "/zunfe", "--headless", "--config",
                                      (dir / "ZUNFe.ini").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // fontconfig keeps its caches for the life of the process.
        WriteFile(pasta / "lsan.supp", "leak:libfontconfig.so\n");
        return demo::ChildProcess({.argv = argv,
                                   .env = {"LSAN_OPTIONS=suppressions=" + (pasta / "lsan.supp").string()},
                                   .output = dir / "saida.txt"});
    }

    // Notes of every kind the test data knows, in turn.
    std::vector<std::string> Fila(int first, int count) {
        std::vector<std::string> numords;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(first + i);
            const ErpInvoiceKind kind = kAllErpInvoiceKinds[i % std::size(kAllErpInvoiceKinds)];
            InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, kind, n);
            numords.push_back(n);
        }
        return numords;
    }

    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<none>"); }
    std::string AtSefaz(const std::string& sql) { return SimStoreValue(simulador.dbFile(), sql); }
    std::string Complemento(const std::string& coluna, const std::string& n) {
        const std::string tabela = S("select count(*) from complementonfentra where numord = " + n) != "0"
                                       ? "complementonfentra"
                                       : "complementonfsaida";
        return S("select coalesce(cast(" + coluna + " as varchar(60)), '') from " + tabela +
                 " where numord = " + n);
    }
    // The note's history lines in the order written (PostgreSQL keeps no order: sorted there).
    std::string Historico(const std::string& n) {
        const std::string order = GetParam() == Backend::Sqlite ? " order by rowid" : "";
        std::vector<std::string> linhas =
            db->Column("select historico from historiconfe where numord = " + n + order);
        if (GetParam() != Backend::Sqlite) std::sort(linhas.begin(), linhas.end());
        std::string out;
        for (std::string& l : linhas) {
            std::vector<std::string> trocas = servicos;
            trocas.push_back(Complemento("chavedeacessonfe", n));
            trocas.push_back(Complemento("numeroprotocolo", n));
            for (const std::string& de : trocas) {
                if (de.size() < 10) continue;
                for (std::size_t at; (at = l.find(de)) != std::string::npos;) l.replace(at, de.size(), "{}");
            }
            out += l + "\n";
        }
        return out;
    }
    // The note ended authorized with the simulator's protocol of its key, sent
    // to the SEFAZ once, and its nfeProc passes xmllint and xmlsec1.
    void Autorizada(const std::string& n, const fs::path& servico) {
        SCOPED_TRACE("numord " + n);
        const std::string chave = Complemento("chavedeacessonfe", n);
        ASSERT_EQ(chave.size(), 44u) << chave;
        EXPECT_EQ(Complemento("situacaonfe", n), "6");
        EXPECT_EQ(Complemento("numeroprotocolo", n),
                  AtSefaz("select nprot from nota where chave = '" + chave + "'"));
        EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where chave = '" + chave + "'"), "1");
        EXPECT_EQ(AuthorizedNoteErrors(servico / "nfe", chave, Complemento("numeroprotocolo", n)), "");
    }
    // Every line of the text is whole: at most one time stamp, and each line
    // that names an order number names one.
    static void LinhasInteiras(const std::string& texto) {
        static const std::regex stamp(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
        static const std::regex numord(R"(Numord: \d+)");
        std::size_t start = 0;
        for (std::size_t at; (at = texto.find('\n', start)) != std::string::npos; start = at + 1) {
            const std::string linha = texto.substr(start, at - start);
            const auto stamps = std::distance(std::sregex_iterator(linha.begin(), linha.end(), stamp), {});
            const auto numords = std::distance(std::sregex_iterator(linha.begin(), linha.end(), numord), {});
            EXPECT_LE(stamps, 1) << linha;
            EXPECT_LE(numords, 1) << linha;
        }
    }
    std::string Arquivo(const fs::path& f) { return fs::is_regular_file(f) ? ReadFile(f) : std::string(); }

    sim::Simulator simulador;
    TempDir pasta;
    std::unique_ptr<ErpDatabase> db;
    std::vector<std::string> servicos;  // the folders of the services made
};

// The same queue worked one at a time and eight at a time: each note's history
// is the same, in the same order, and ends in the same state; with eight the
// notes were really out together.
TEST_P(NotesInFlightAtSefaz, EachNoteTakesTheRoadItTakesAlone) {
    const std::vector<std::string> sozinhas = Fila(3001, 10);
    const fs::path um = Servico("um", 1);
    ASSERT_EQ(Ciclo(um), 0);
    const std::vector<std::string> juntas = Fila(3101, 20);
    const fs::path oito = Servico("oito", 8);
    ASSERT_EQ(Ciclo(oito), 0);

    EXPECT_EQ(S("select count(*) from filanfe"), "0")
        << db->Column("select numord || ':' || situacaonfe from filanfe").front();
    for (std::size_t i = 0; i < juntas.size(); ++i) {
        const std::string& a = sozinhas[i % sozinhas.size()];
        const std::string& b = juntas[i];
        SCOPED_TRACE(a + " alone, " + b + " in flight");
        EXPECT_EQ(Historico(b), Historico(a));
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + b),
                  S("select situacaonfe from filaretornonfe where numord = " + a));
        if (Complemento("situacaonfe", b) == "6") Autorizada(b, oito);
    }
    EXPECT_EQ(S("select count(*) from filaretornonfe where situacaonfe = '6' and numord > 3100"), "20");

    // Out together: several notes were selected before the first answer was recorded.
    const std::string envio = Arquivo(oito / "ZUNFeEnvio.txt");
    LinhasInteiras(envio + Arquivo(oito / "ZUNFeGeral.txt"));
    EXPECT_EQ(envio.find(" ERRO]"), std::string::npos) << envio;
    // (SQLite keeps the order the lines were written in; PostgreSQL none to rely on.)
    if (GetParam() != Backend::Sqlite) return;
    std::size_t antes = 0;
    for (const std::string& h :
         db->Column("select historico from historiconfe where numord > 3100 and (historico like "
                    "'NFe selecionada%' or historico like 'NFe enviada%') order by rowid")) {
        if (h.starts_with("NFe enviada")) break;
        ++antes;
    }
    EXPECT_GE(antes, 2u);
}

// A slot whose outcome write fails stops the step as a database failure; the
// notes already out finish theirs, nothing more is handed out, the row stays
// claimed, and the next start records it from the SEFAZ without sending again.
TEST_P(NotesInFlightAtSefaz, ADatabaseFailureInOneNoteStopsTheStepAndLosesNothing) {
    const std::vector<std::string> fila = Fila(3201, 30);
    const std::string falha = fila[1];
    if (GetParam() == Backend::Sqlite) {
        db->Exec(
            "create trigger falha_simulada before update of situacaonfe on complementonfsaida when "
            "new.numord = " +
            falha + " and new.situacaonfe = '6' begin select raise(abort, 'falha simulada'); end");
    } else {
        db->Exec(
            "create function falha_simulada() returns trigger as $$ begin raise exception 'falha simulada'; "
            "end $$ language plpgsql");
        db->Exec(
            "create trigger falha_simulada before update of situacaonfe on complementonfsaida for each row "
            "when (new.numord = " +
            falha + " and new.situacaonfe = '6') execute function falha_simulada()");
    }
    const fs::path servico = Servico("servico", 8);
    ASSERT_EQ(Ciclo(servico), 0);

    const std::string geral = Arquivo(servico / "ZUNFeGeral.txt");
    EXPECT_NE(geral.find(kMsgBancoFalhou), std::string::npos) << geral;
    EXPECT_NE(geral.find("falha simulada"), std::string::npos) << geral;
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + falha), "2");
    const std::string chaveFalha = Complemento("chavedeacessonfe", falha);
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where chave = '" + chaveFalha + "'"), "1");
    // Every other note handed out ended; the rest wait untouched.
    EXPECT_EQ(S("select count(*) from filanfe where situacaonfe = '2'"), "1");
    const int esperando = std::stoi(S("select count(*) from filanfe where situacaonfe = '1'"));
    EXPECT_GT(esperando, 0);
    EXPECT_EQ(S("select count(*) from historiconfe h join filanfe f on f.numord = h.numord where "
                "f.situacaonfe = '1'"),
              "0");

    if (GetParam() == Backend::Sqlite)
        db->Exec("drop trigger falha_simulada");
    else
        db->Exec("drop trigger falha_simulada on complementonfsaida");
    ASSERT_EQ(Ciclo(servico), 0);
    ASSERT_EQ(Ciclo(servico), 0);
    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    for (const std::string& n : fila)
        if (S("select situacaonfe from filaretornonfe where numord = " + n) == "6") Autorizada(n, servico);
    EXPECT_EQ(S("select count(*) from filaretornonfe where situacaonfe = '6'"), "30");
}

// Two services with eight in flight each, started together on one queue.
TEST_P(NotesInFlightAtSefaz, TwoServicesNeverWorkOneRowTwice) {
    const std::vector<std::string> fila = Fila(3301, 40);
    const fs::path a = Servico("a", 8), b = Servico("b", 8);
    demo::ChildProcess pa = Programa(a, {"--cycles", "1"});
    demo::ChildProcess pb = Programa(b, {"--cycles", "1"});
    EXPECT_EQ(pa.Wait(), 0) << Arquivo(a / "saida.txt");
    EXPECT_EQ(pb.Wait(), 0) << Arquivo(b / "saida.txt");

    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    for (const std::string& n : fila) {
        const std::string chave = Complemento("chavedeacessonfe", n);
        EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where chave = '" + chave + "'"), "1") << n;
        EXPECT_EQ(S("select count(*) from historiconfe where numord = " + n +
                    " and historico like "
                    "'NFe selecionada%'"),
                  "1")
            << n;
    }
    EXPECT_EQ(S("select count(*) from filaretornonfe where situacaonfe = '6'"), "40");
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao"), "40");
    for (const fs::path& servico : {a, b}) {
        const std::string saida = Arquivo(servico / "saida.txt");
        LinhasInteiras(saida);
        // Both took part.
        EXPECT_NE(saida.find("Nota enviada com êxito"), std::string::npos) << saida;
    }
}

// SIGTERM while notes are out: they end with their outcome recorded, no new
// one starts, and the service exits 0.
TEST_P(NotesInFlightAtSefaz, SigtermLetsTheNotesInFlightFinish) {
    const std::vector<std::string> fila = Fila(3401, 40);
    const fs::path servico = Servico("servico", 8);
    demo::ChildProcess zunfe = Programa(servico, {"--cycles", "1"});
    // At work: its first note is out.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (S("select count(*) from historiconfe") == "0" && zunfe.Running() &&
           std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zunfe.Stop(), 0);

    const std::string saida = Arquivo(servico / "saida.txt");
    LinhasInteiras(saida);
    EXPECT_NE(saida.find("ZUNFe encerrado"), std::string::npos) << saida;
    EXPECT_EQ(S("select count(*) from filanfe where situacaonfe = '2'"), "0");
    int autorizadas = 0, esperando = 0;
    for (const std::string& n : fila) {
        if (S("select count(*) from filanfe where numord = " + n) == "1") {
            ++esperando;
            EXPECT_EQ(S("select count(*) from historiconfe where numord = " + n), "0") << n;
            continue;
        }
        ++autorizadas;
        Autorizada(n, servico);
    }
    EXPECT_GT(autorizadas, 0);
    EXPECT_GT(esperando, 0);
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao"), std::to_string(autorizadas));
}

INSTANTIATE_TEST_SUITE_P(Erp, NotesInFlightAtSefaz, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
