// One queue holding every kind of row at once, worked by `zunfe --headless`
// against the simulator on a SQLite and a PostgreSQL ERP: sends, a rejection,
// branches in SVC and EPEC, a cancellation, an inutilização, a row a crashed
// run left working and a branch whose queue is blocked. Started again until
// nothing changes, every row ends where it should and none is left working.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "app/headless_runner.h"
#include "app/processing_cycle.h"
#include "app/settings.h"
#include "db/connection.h"
#include "db/erp_backend.h"  // soci puts sqlite3.h inside namespace sqlite_api
#include "db/record_operations.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/xml_check.h"
#include "output/danfe_tools.h"  // the EPEC note's DANFE is drawn with fontconfig
using sqlite_api::sqlite3;       // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJustificativa = "Falha de comunicacao com a SEFAZ autorizadora";

class MixedQueue : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        WriteFile(pasta / "servicos.ini", zunfe::sim::EndpointOverrideIni(simulador.port(), "SP"));
        fs::create_directory_symlink(sim::SchemaDir(), pasta / "Schemas");
        for (const char* d : {"ws", "nfe", "eventos", "inu", "pdf"}) fs::create_directories(pasta / d);
        db = std::make_unique<ErpDatabase>(GetParam());
        const auto& pki = SharedTestPki();
        WriteFile(pasta / "ZUNFe.ini",
                  "[Banco de Dados]\r\nTipo=" + std::to_string(db->settings.tipoBd) + "\r\nDataBase=" +
                      db->settings.nomeBd + "\r\nConnectionString=" + db->settings.connectionString +
                      "\r\n[Certificado]\r\nCaminho=" + pki.companyPfx.string() +
                      "\r\nSenha=" + EncodePasswordLegacy(pki.pfxPassword) +
                      "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n"
                      "[Geral]\r\nFilial=01,02,03,04\r\nPathSalvar=" +
                      (pasta / "ws").string() + "\r\n[Arquivo]\r\nPathNFe=" + (pasta / "nfe").string() +
                      "\r\nPathCan=" + (pasta / "eventos").string() +
                      "\r\nPathInu=" + (pasta / "inu").string() + "\r\nPathPdf=" + (pasta / "pdf").string() +
                      "\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\nSSLType=5\r\nCABundle=" +
                      pki.caCert.string() + "\r\nIniServicos=" + (pasta / "servicos.ini").string() + "\r\n");
    }

    // One start of the service for one cycle; the exit code.
    int Servico() {
        ResetSchemaChecked();
        ClearBranchListCache();
        HeadlessOptions options{.configFile = (pasta / "ZUNFe.ini").string(),
                                .cycles = 1,
                                .cycleInterval = std::chrono::milliseconds(1)};
        return RunHeadless("zunfe", options, BuildServices);
    }

    void Venda(const std::string& numord, const std::string& filial, const std::string& dataEmissao = {}) {
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, numord,
                         {.filial = filial, .dataEmissao = dataEmissao});
    }
    // The branch's own emission mode, as the company sets it in its ERP.
    void Modo(int oid, const std::string& filial, int modo) {
        db->Exec("insert into filialcad (oid, filial) values (" + std::to_string(oid) + ", '" + filial +
                 "')");
        db->Exec("insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao, xjust, dhcont) values (" +
                 std::to_string(oid) + ", 1, " + std::to_string(modo) + ", '" + kJustificativa +
                 "', '2026-01-05 08:30:00')");
    }

    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<none>"); }
    std::string Lista(const std::string& sql) {
        std::string out;
        for (const std::string& v : db->Column(sql)) out += (out.empty() ? "" : "|") + v;
        return out;
    }
    // The "|"-joined lines in a fixed order: lines written within one instant have none.
    static std::string Ordenadas(const std::string& lista) {
        std::vector<std::string> linhas;
        for (std::size_t at = 0; at <= lista.size() && !lista.empty();) {
            const std::size_t fim = std::min(lista.find('|', at), lista.size());
            linhas.push_back(lista.substr(at, fim - at));
            at = fim + 1;
        }
        std::sort(linhas.begin(), linhas.end());
        std::string out;
        for (const std::string& l : linhas) out += l + "\n";
        return out;
    }
    static void Trocar(std::string& texto, const std::string& de, const std::string& para) {
        if (de.size() < 10) return;  // no key or protocol to stand for
        for (std::size_t at; (at = texto.find(de)) != std::string::npos;) texto.replace(at, de.size(), para);
    }
    std::string Log(const char* canal) {
        const fs::path f = pasta / (std::string("ZUNFe") + canal + ".txt");
        return fs::is_regular_file(f) ? ReadFile(f) : std::string();
    }
    // What a cycle can change: the queue and the notes' states.
    std::string Retrato() {
        return Lista("select numord || ':' || situacaonfe from filanfe order by numord") + "/" +
               Lista(
                   "select numord || ':' || coalesce(situacaonfe, '') from complementonfsaida order by "
                   "numord") +
               "/" + Lista("select numord || ':' || situacaonfe from filaretornonfe order by numord");
    }
    std::string ArquivoNota(const std::string& chave) {
        std::string achado;
        if (fs::exists(pasta / "nfe"))
            for (const auto& e : fs::recursive_directory_iterator(pasta / "nfe"))
                if (e.path().filename() == chave + "-nfe.xml") achado = ReadFile(e.path());
        return achado;
    }

    // Every kind of row the ERP queues, on four branches.
    void Fila() {
        Modo(10, "01", kModoNormal);
        Modo(20, "02", kModoSvc);
        Modo(30, "03", kModoEpec);
        Modo(40, "04", kModoNormal);

        Venda("201", "01");
        Venda("203", "01");
        // Left claimed by a run that died before its answer came.
        Venda("205", "01");
        db->Exec("update filanfe set situacaonfe = '2', sitanterior = '1' where numord = 205");
        // Issued 40 days ago: out of the authority's window.
        const std::time_t antiga = std::time(nullptr) - 40 * 24 * 3600;
        std::tm local{};
        localtime_r(&antiga, &local);
        char data[32];
        std::strftime(data, sizeof data, "%Y-%m-%d %H:%M:%S", &local);
        Venda("207", "01", data);
        Venda("211", "02");
        Venda("213", "03");
        // A blocked branch: its rows wait as they are.
        Venda("231", "04");
        db->Exec("insert into statusfilanfe (filial, SITUACAOFILANFE) values ('04', 1)");

        sim::NotaFiscal autorizada;
        autorizada.nNF = 11;
        simulador.Authorize(autorizada);
        db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (221, 'S', '4', '01')");
        db->Exec(
            "insert into complementonfsaida (numord, situacaonfe, chavedeacessonfe, justificativa) values (221, "
            "'6', '" +
            autorizada.Chave() + "', 'Cancelamento por erro, de digitação')");
        db->Exec("insert into dadosnotanfe (numord, nnf, tpnf, femail, emitirgnre) values (221, 11, 1, 2, 0)");
        db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (223, 'S', '3', '01')");
        db->Exec("insert into complementonfsaida (numord) values (223)");
        db->Exec(
            "insert into dadosnotanfe (numord, cnpj, demi, mod, serie, nnf, justificativainutilizacao, tpnf, "
            "femail, emitirgnre) values (223, '11222333000181', '2026-03-01 10:00:00', 55, 1, 90, "
            "'Numeracao pulada por falha no sistema', 1, 2, 0)");
    }

    // Starts the service until a start changes nothing; false when it still
    // changes after six.
    bool AteParar() {
        std::string anterior;
        int partidas = 0;
        for (std::string atual = Retrato(); atual != anterior && partidas < 6; ++partidas) {
            anterior = atual;
            if (Servico() != 0) return false;
            atual = Retrato();
        }
        return partidas < 6;
    }

    sim::Simulator simulador;
    TempDir pasta;
    std::unique_ptr<ErpDatabase> db;
};

TEST_P(MixedQueue, EveryKindOfRowReachesItsFinalStateAndNoneIsLeftWorking) {
    Fila();
    const std::string k231 =
        "select coalesce(situacaonfe, '') || ':' || coalesce(chavedeacessonfe, '') || ':' || "
        "coalesce(cast(numeroprotocolo as varchar(20)), '') || ':' || coalesce(cast(recibonfe as "
        "varchar(20)), '') "
        "from complementonfsaida where numord = 231";
    const std::string antes231 = Lista(k231);
    ASSERT_TRUE(AteParar()) << "still changing or failed: " << Retrato();

    // History lines as written, with the folder, key and protocol of the note in braces.
    const std::string enviada =
        "Sucesso ao salvar arquivo {pasta}/ws/{chave}-nfe.xml|Protoco recuperado com "
        "êxito.  {protocolo} Amb :  2  Sincrono|NFe enviada com êxito|Situacao "
        "anterior: 1 atual: 6";
    const struct {
        const char *numord, *situacao, *retorno, *tpEmis;
        std::string historico, inconsistencias;
    } esperados[] = {
        {"201", "6", "6", "1", "NFe selecionada para envio com êxito[4]|" + enviada, ""},
        {"203", "6", "6", "1", "NFe selecionada para envio com êxito[4]|" + enviada, ""},
        {"205", "6", "6", "1", "NFe selecionada para envio com êxito[4]|" + enviada, ""},
        {"207", "B", "B", "1",
         "NFe selecionada para envio com êxito[4]|Sucesso ao salvar arquivo {pasta}/ws/{chave}-nfe.xml|"
         "Error|Situacao anterior: 1 atual: B",
         "228 Mensagem: Rejeição: Data de Emissão muito atrasada"},
        {"211", "6", "6", "6", "NFe selecionada para envio com êxito[4]|" + enviada, ""},
        {"213", "6", "6", "4",
         "NFe selecionada para envio com êxito[8]|Sucesso ao salvar arquivo {pasta}/eventos/{chave}-nfe.xml|"
         "NFe enviada com êxito|Situacao anterior: 1 atual: 6",
         ""},
        {"221", "8", "8", "",
         "NFe selecionada para cancelamento com êxito|NFe cancelada com êxito|Situacao anterior: 6 atual: 8",
         ""},
        {"223", "", "7", "",
         "NFe selecionada para inutilização com êxito|NFe inutilizada com êxito|Situacao anterior:  atual: 7",
         ""},
    };
    for (const auto& e : esperados) {
        const std::string n = e.numord;
        SCOPED_TRACE("numord " + n);
        const std::string chave = S("select chavedeacessonfe from complementonfsaida where numord = " + n);
        EXPECT_EQ(S("select coalesce(situacaonfe, '') from complementonfsaida where numord = " + n),
                  e.situacao);
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + n), e.retorno);
        EXPECT_EQ(Ordenadas(Lista(
                      "select codmensagem || ' ' || descricao from inconsistencianfe where numord = " + n)),
                  Ordenadas(e.inconsistencias));
        std::string historico = Lista("select historico from historiconfe where numord = " + n);
        Trocar(historico, pasta.path().string(), "{pasta}");
        Trocar(historico, chave, "{chave}");
        Trocar(historico, S("select numeroprotocolo from complementonfsaida where numord = " + n),
               "{protocolo}");
        EXPECT_EQ(Ordenadas(historico), Ordenadas(e.historico));
        if (*e.tpEmis == '\0') continue;
        EXPECT_EQ(chave.size() == 44 ? chave.substr(34, 1) : chave, e.tpEmis);
    }

    // The blocked branch's row waits untouched; nothing else is left in the queue.
    EXPECT_EQ(Lista("select numord || ':' || situacaonfe from filanfe"), "231:1");
    EXPECT_EQ(Lista(k231), antes231);
    EXPECT_EQ(S("select count(*) from historiconfe where numord = 231"), "0");
    EXPECT_EQ(S("select count(*) from inconsistencianfe where numord = 231"), "0");
    EXPECT_EQ(S("select count(*) from filaretornonfe where numord = 231"), "0");

    EXPECT_EQ(S("select recibodpec from complementonfsaida where numord = 213").substr(0, 5), "EPEC-");
    EXPECT_NE(Log("Geral").find("Linhas da fila retomadas após interrupção: 1"), std::string::npos)
        << Log("Geral");
    EXPECT_EQ(Log("Geral").find(kMsgFalhaProcessamento), std::string::npos) << Log("Geral");
    EXPECT_EQ(Log("Geral").find(" ERRO]"), std::string::npos) << Log("Geral");

    // Authorized notes, normal and SVC, saved with their protocol, as the tools judge them.
    for (const char* n : {"201", "211"}) {
        SCOPED_TRACE(n);
        const std::string chave =
            S(std::string("select chavedeacessonfe from complementonfsaida where numord = ") + n);
        const std::string protocolo =
            S(std::string("select numeroprotocolo from complementonfsaida where numord = ") + n);
        EXPECT_EQ(protocolo.size(), 15u) << protocolo;
        const std::string proc = ArquivoNota(chave);
        EXPECT_NE(proc.find("<nProt>" + protocolo + "</nProt>"), std::string::npos);
        EXPECT_EQ(SchemaErrors(proc, "procNFe_v4.00.xsd"), "");
        EXPECT_EQ(SignatureErrors(proc), "");
    }
}

// One note at a time, the service writes the lines it wrote before notes
// went out together: the same lines, in the same order, in each table. The
// file beside this test holds what the service wrote then (rows in the order
// they were inserted; keys, protocols and the work folder in braces).
// ZUNFE_WRITE_RECORDED_LINES=1 writes the file instead of comparing.
class MixedQueueOneAtATime : public MixedQueue {};

TEST_P(MixedQueueOneAtATime, WritesTheLinesOfOneNoteAtATime) {
    std::string ini = ReadFile(pasta / "ZUNFe.ini");
    ini.replace(ini.find("[Geral]\r\n"), 9, "[Geral]\r\nEnviosSimultaneos=1\r\n");
    WriteFile(pasta / "ZUNFe.ini", ini);
    Fila();
    ASSERT_TRUE(AteParar()) << "still changing or failed: " << Retrato();

    std::string linhas;
    for (const char* consulta : {
             "select 'historiconfe ' || numord || ' ' || historico from historiconfe order by rowid",
             "select 'inconsistencianfe ' || numord || ' ' || codmensagem || ' ' || descricao from "
             "inconsistencianfe order by rowid",
             "select 'filaretornonfe ' || numord || ' ' || tipoes || ' ' || situacaonfe from filaretornonfe "
             "order by rowid",
             "select 'complementonfsaida ' || numord || ' ' || coalesce(situacaonfe, '') || ' ' || "
             "coalesce(chavedeacessonfe, '') || ' ' || coalesce(cast(numeroprotocolo as varchar(20)), '') "
             "from complementonfsaida order by numord",
             "select 'filanfe ' || numord || ' ' || situacaonfe from filanfe order by numord"})
        for (const std::string& l : db->Column(consulta)) linhas += l + "\n";
    Trocar(linhas, pasta.path().string(), "{pasta}");
    for (const std::string& n : db->Column("select numord from complementonfsaida order by numord")) {
        Trocar(linhas, S("select coalesce(chavedeacessonfe, '') from complementonfsaida where numord = " + n),
               "{chave " + n + "}");
        Trocar(linhas,
               S("select coalesce(cast(numeroprotocolo as varchar(20)), '') from complementonfsaida where "
                 "numord = " +
                 n),
               "{protocolo " + n + "}");
    }

    const fs::path esperado = fs::path(ZUNFE_SOURCE_DIR) / "tests/workers/sefaz/data/mixed_queue_lines.txt";
    if (std::getenv("ZUNFE_WRITE_RECORDED_LINES")) {
        fs::create_directories(esperado.parent_path());
        WriteFile(esperado, linhas);
        GTEST_SKIP() << "written: " << esperado;
    }
    EXPECT_EQ(linhas, ReadFile(esperado));
}

INSTANTIATE_TEST_SUITE_P(Erp, MixedQueueOneAtATime, ::testing::Values(Backend::Sqlite), BackendName);

INSTANTIATE_TEST_SUITE_P(Erp, MixedQueue, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace zunfe::test
