// Contingency emission through the simulator on a SQLite and a PostgreSQL ERP:
// notes issued in EPEC and FS-DA and transmitted once their branch is normal
// again, the SVC authorizer, and the rows the contingency worker closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/engine_setup.h"
#include "db/erp_backend.h"  // soci puts sqlite3.h inside namespace sqlite_api
#include "db/record_operations.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/sim_settings.h"
#include "fixtures/sim_store_value.h"
#include "fixtures/xml_check.h"
#include "output/danfe_tools.h"
#include "workers/contingency_worker.h"
using sqlite_api::sqlite3;  // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace zunfe::test {
namespace {

constexpr const char* kJustificativa = "Falha de comunicacao com a SEFAZ autorizadora";

class ContingencyAtSefaz : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ClearBranchListCache();
        WriteFile(pasta / "servicos.ini", zunfe::sim::EndpointOverrideIni(simulador.port(), "SP"));
        std::filesystem::create_directory_symlink(sim::SchemaDir(), pasta / "Schemas");
        db = std::make_unique<ErpDatabase>(GetParam());
        db->Exec("insert into filialcad (oid, filial) values (10, '01')");
        ServiceSettings s = SimulatorSettings(pasta / "servicos.ini", pasta.path());
        s.localCan = (pasta / "eventos").string();
        s.localInu = (pasta / "inu").string();
        s.localPdf = (pasta / "pdf").string();
        s.filial = "01";
        s.faixa = "1,3,5,7,9";
        ConfigureEngine(engine, danfe, s, pasta.path());
        engine.Contexto().Esperar = [](std::chrono::milliseconds) {};
        settings.filial = "01";
        settings.faixa = s.faixa;
        settings.ambienteWs = 2;
        settings.localNfe = s.localNfe;
        settings.localPdf = s.localPdf;
    }

    WorkerEnv Env() {
        return WorkerEnv{engine, db->sql, db->dialect, settings, {&pane, &contingencia, &pane, &pane, &pane},
                         logs,   {}};
    }
    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<none>"); }

    // The branch's emission mode, as the company switches it in its ERP.
    void Modo(int modo) {
        db->Exec("delete from DadosModoEmissaoNFe");
        db->Exec(
            "insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao, xjust, dhcont) values (10, 1, " +
            std::to_string(modo) + ", '" + kJustificativa + "', '2026-01-05 08:30:00')");
    }
    void Enfileirar(const std::string& numord, const char* situacao = "1") {
        db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (" + numord + ", 'S', '" +
                 situacao + "', '01')");
    }
    std::string Complemento(const std::string& coluna, const std::string& numord) {
        return S("select " + coluna + " from complementonfsaida where numord = " + numord);
    }
    std::string Inconsistencias(const std::string& numord) {
        return S("select count(*) from inconsistencianfe where numord = " + numord) + " " +
               S("select descricao from inconsistencianfe where numord = " + numord);
    }
    // The one file of that name under the folder; empty when there is none.
    std::string Arquivo(const std::string& pastaBase, const std::string& nome) {
        if (!std::filesystem::exists(pasta / pastaBase)) return {};
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta / pastaBase))
            if (e.path().filename() == nome) return e.path().string();
        return {};
    }
    // The note authorized after contingency: state "9", its protocol in the
    // complement and in the saved procNFe, which xmllint and xmlsec1 accept.
    void EsperaAutorizadaAposContingencia(const std::string& numord, const std::string& chave) {
        EXPECT_EQ(S("select count(*) from filanfe where numord = " + numord), "0");
        EXPECT_EQ(Inconsistencias(numord), "0 <none>");
        EXPECT_EQ(Complemento("situacaonfe", numord), "9");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + numord), "9");
        EXPECT_EQ(Complemento("chavedeacessonfe", numord), chave);
        const std::string protocolo = Complemento("numeroprotocolo", numord);
        EXPECT_EQ(protocolo.size(), 15u) << protocolo;
        // The authorized note, beside the copy written before it was sent.
        std::string proc;
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta / "nfe"))
            if (e.path().filename() == chave + "-nfe.xml" &&
                ReadFile(e.path()).find("<protNFe") != std::string::npos)
                proc = ReadFile(e.path());
        ASSERT_FALSE(proc.empty());
        EXPECT_NE(proc.find("<nProt>" + protocolo + "</nProt>"), std::string::npos);
        EXPECT_EQ(SchemaErrors(proc, "procNFe_v4.00.xsd"), "");
        EXPECT_EQ(SignatureErrors(proc), "");
    }

    // A note issued in FS-DA, queued again once the branch is normal: it waits in
    // "5" for the contingency transmission. Returns its key.
    std::string FsdaNoteAwaitingTransmission(const std::string& numord) {
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, numord);
        Modo(kModoFsda);
        EnviarNFes(Env());
        Modo(kModoNormal);
        Enfileirar(numord);
        EnviarNFes(Env());
        EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + numord), "5");
        return Complemento("chavedeacessonfe", numord);
    }

    // A value from the simulator's own store.
    std::string AtSefaz(const std::string& sql) { return SimStoreValue(simulador.dbFile(), sql); }

    sim::Simulator simulador;
    TempDir pasta;
    std::unique_ptr<ErpDatabase> db;
    TZuNFe engine;
    TZuNFeDANFeRL danfe;
    WorkerSettings settings;
    LogFileNames logs = LogFileNames::FromBase((pasta / "ZUNFe").string());
    MemoryPane pane, contingencia;
};

// EPEC: the note gets tpEmis 4, its EPEC is registered at the national
// environment and its DANFE says so; back in normal mode the send worker hands
// it to the contingency worker, which transmits it under the same key.
TEST_P(ContingencyAtSefaz, EpecNoteIsRegisteredThenTransmittedWhenTheBranchIsNormal) {
    const std::string numord = "301";
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, numord);
    Modo(kModoEpec);

    EnviarNFes(Env());

    EXPECT_EQ(Inconsistencias(numord), "0 <none>");
    EXPECT_EQ(S("select count(*) from filanfe where numord = " + numord), "0");
    EXPECT_EQ(Complemento("situacaonfe", numord), "6");
    EXPECT_EQ(S("select tpemis from dadosnotanfe where numord = " + numord), "4");
    const std::string chave = Complemento("chavedeacessonfe", numord);
    ASSERT_EQ(chave.size(), 44u) << chave;
    EXPECT_EQ(chave[34], '4');
    const std::string recibo = Complemento("recibodpec", numord);
    EXPECT_EQ(recibo.substr(0, 5), "EPEC-") << recibo;
    const std::string nota = ReadFile(Arquivo("eventos", chave + "-nfe.xml"));
    EXPECT_NE(nota.find("<tpEmis>4</tpEmis>"), std::string::npos);
    EXPECT_NE(nota.find(std::string("<xJust>") + kJustificativa + "</xJust>"), std::string::npos);
    EXPECT_EQ(SchemaErrors(nota), "");
    EXPECT_EQ(SignatureErrors(nota), "");
    const std::string evento = ReadFile(Arquivo("eventos", "110140" + chave + "01-procEventoNFe.xml"));
    EXPECT_EQ(SchemaErrors(evento, "procEPEC_v1.00.xsd"), "");
    EXPECT_EQ(SignatureErrors(evento, "infEvento"), "");
    const std::string pdf = Arquivo("pdf", chave + "-nfe.pdf");
    ASSERT_FALSE(pdf.empty());
    const std::string texto = TextoPdf(pdf);
    EXPECT_NE(texto.find("NÚMERO DE REGISTRO DO EPEC"), std::string::npos) << texto;
    EXPECT_NE(texto.find("DPEC REGULARMENTE RECEBIDA PELA RECEITA"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Data / Hora da entrada em contingência:"), std::string::npos);
    EXPECT_NE(texto.find(std::string("Motivo contingência: ") + kJustificativa), std::string::npos);

    // Still in EPEC: the ERP's new request is refused by the worker's own rule
    // for a branch in contingency.
    Enfileirar(numord, "5");
    ProcessarContingencia(Env());
    EXPECT_EQ(Complemento("situacaonfe", numord), "H");
    EXPECT_EQ(S("select codmensagem from inconsistencianfe where numord = " + numord), "T12");
    db->Exec("delete from inconsistencianfe");

    Modo(kModoNormal);
    Enfileirar(numord);
    EnviarNFes(Env());
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + numord), "5");

    ProcessarContingencia(Env());
    EsperaAutorizadaAposContingencia(numord, chave);
}

// FS-DA: only the note's file is written, in the month folder of its emission;
// back in normal mode the note keeps its FS-DA key and is transmitted by receipt.
TEST_P(ContingencyAtSefaz, FsdaNoteIsWrittenThenTransmittedByReceipt) {
    const std::string numord = "303";
    const std::time_t emissao = std::time(nullptr) - 20 * 24 * 3600;
    std::tm local{};
    localtime_r(&emissao, &local);
    char data[32];
    std::strftime(data, sizeof data, "%Y-%m-%d %H:%M:%S", &local);
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, numord,
                     {.dataEmissao = data});
    engine.Configuracoes.Arquivos.SepararPorMes = true;
    Modo(kModoFsda);

    EnviarNFes(Env());

    EXPECT_EQ(Inconsistencias(numord), "0 <none>");
    EXPECT_EQ(Complemento("situacaonfe", numord), "6");
    const std::string chave = Complemento("chavedeacessonfe", numord);
    ASSERT_EQ(chave.size(), 44u) << chave;
    EXPECT_EQ(chave[34], '5');
    char mes[8];
    std::strftime(mes, sizeof mes, "%Y%m", &local);
    const std::filesystem::path arquivo = pasta / "nfe" / mes / (chave + "-nfe.xml");
    ASSERT_TRUE(std::filesystem::exists(arquivo)) << arquivo;
    const std::string nota = ReadFile(arquivo);
    EXPECT_NE(nota.find("<tpEmis>5</tpEmis>"), std::string::npos);
    EXPECT_EQ(SchemaErrors(nota), "");
    EXPECT_EQ(SignatureErrors(nota), "");

    Modo(kModoNormal);
    Enfileirar(numord);
    EnviarNFes(Env());
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + numord), "5");

    settings.sincrono = false;
    ProcessarContingencia(Env());
    EsperaAutorizadaAposContingencia(numord, chave);
}

// SVC: the note gets the SVC-AN form of SP and is authorized at that address
// (the state's own authorizer refuses tpEmis 6 with 570).
TEST_P(ContingencyAtSefaz, SvcNoteIsAuthorizedAtTheSvcAuthorizer) {
    const std::string numord = "305";
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, numord);
    Modo(kModoSvc);

    EnviarNFes(Env());

    EXPECT_EQ(Inconsistencias(numord), "0 <none>");
    EXPECT_EQ(Complemento("situacaonfe", numord), "6");
    const std::string chave = Complemento("chavedeacessonfe", numord);
    ASSERT_EQ(chave.size(), 44u) << chave;
    EXPECT_EQ(chave[34], '6');
    const std::string protocolo = Complemento("numeroprotocolo", numord);
    EXPECT_EQ(protocolo.size(), 15u);
    const std::string proc = ReadFile(Arquivo("nfe", chave + "-nfe.xml"));
    EXPECT_NE(proc.find("<nProt>" + protocolo + "</nProt>"), std::string::npos);
    EXPECT_EQ(SchemaErrors(proc, "procNFe_v4.00.xsd"), "");
    EXPECT_EQ(SignatureErrors(proc), "");
}

// DPEC, the older form, goes through the authorization service, which refuses a
// tpEmis 4 note that has no EPEC: the refusal is recorded with the SEFAZ status.
TEST_P(ContingencyAtSefaz, DpecNoteWithoutEpecIsRefusedWithTheSefazStatus) {
    const std::string numord = "307";
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, numord);
    Modo(kModoDpec);

    EnviarNFes(Env());

    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    EXPECT_EQ(Complemento("situacaonfe", numord), "B");
    EXPECT_EQ(Complemento("chavedeacessonfe", numord).substr(34, 1), "4");
    EXPECT_EQ(S("select codmensagem from inconsistencianfe where numord = " + numord), "468");
    EXPECT_THAT(ReadFile(logs.arqLogDpec),
                ::testing::HasSubstr("Nota não confirmada pela SEFAZ[7]. Rejeição"));
}

// A note already authorized (by protocol or by a normal key) is queried and
// recorded, never sent again; keys that cannot be used close the row.
TEST_P(ContingencyAtSefaz, ContingencyWorkerQueriesWhatIsAuthorizedAndClosesWhatItCannotUse) {
    sim::NotaFiscal nf;
    nf.nNF = 41;
    const std::string protocolo = simulador.Authorize(nf);
    Modo(kModoNormal);
    struct Case {
        const char* numord;
        std::string chave, protocolo;
        const char* situacao;  // the queue state left by the ERP or an interrupted cycle
        const char *estado, *codigo;
    } cases[] = {
        {"401", nf.Chave(), protocolo, "5", "6", "<none>"},
        {"403", nf.Chave(), "0", "Z", "6", "<none>"},
        {"405", "123", protocolo, "5", "G", "T07"},
        {"407", "123", "0", "5", "G", "T09"},
        // 44 characters, but the commas would add parameters to the command text.
        {"409", nf.Chave().substr(0, 31) + ",99,x,-1,/tmp", "0", "5", "G", "T09"},
    };
    for (const Case& c : cases) {
        Enfileirar(c.numord, c.situacao);
        db->Exec(std::string("insert into complementonfsaida (numord, situacaonfe, chavedeacessonfe, "
                             "numeroprotocolo) values (") +
                 c.numord + ", '1', '" + c.chave + "', '" + c.protocolo + "')");
        db->Exec(std::string("insert into dadosnotanfe (numord, nnf, tpnf, femail, emitirgnre) values (") +
                 c.numord + ", 41, 1, 2, 0)");
    }

    ProcessarContingencia(Env());

    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numord);
        EXPECT_EQ(Complemento("situacaonfe", c.numord), c.estado);
        EXPECT_EQ(S(std::string("select codmensagem from inconsistencianfe where numord = ") + c.numord),
                  c.codigo);
    }
    EXPECT_EQ(Complemento("numeroprotocolo", "403"), protocolo);
}

// An emitter whose earlier EPEC waited too long for its note is blocked (142):
// the refusal names the pending key and closes the row, which is not taken again.
TEST_P(ContingencyAtSefaz, BlockedEpecIsRecordedOnceWithThePendingKeys) {
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, "501");
    Modo(kModoEpec);
    EnviarNFes(Env());
    const std::string pendente = Complemento("chavedeacessonfe", "501");
    ASSERT_EQ(Complemento("situacaonfe", "501"), "6");

    simulador.Set({{"clock-offset", std::to_string(169 * 3600)}});
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, "503");
    EnviarNFes(Env());
    EnviarNFes(Env());

    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    EXPECT_EQ(Complemento("situacaonfe", "503"), "B");
    EXPECT_EQ(S("select count(*) from inconsistencianfe where numord = 503"), "1");
    EXPECT_EQ(S("select codmensagem from inconsistencianfe where numord = 503"), "C03");
    const std::string descricao = S("select descricao from inconsistencianfe where numord = 503");
    EXPECT_NE(descricao.find("Erro ao enviar EPEC.142 "), std::string::npos) << descricao;
    EXPECT_NE(descricao.find("Chaves Pendentes: " + pendente + " - "), std::string::npos) << descricao;
}

// A transmission the SEFAZ refuses ends the row in "G" with the SEFAZ status,
// synchronously and by receipt.
TEST_P(ContingencyAtSefaz, RefusedTransmissionEndsInGWithTheSefazStatus) {
    const struct {
        const char* numord;
        bool sincrono;
        const char* descricao;
    } cases[] = {
        {"311", true, "Mensagem: Uso Denegado: Irregularidade fiscal do destinatário"},
        {"313", false,
         "Erro. Mensagem: Nota não confirmada pela SEFAZ[3]. Uso Denegado: Irregularidade fiscal do "
         "destinatário"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sincrono ? "synchronous" : "by receipt");
        FsdaNoteAwaitingTransmission(c.numord);
        settings.sincrono = c.sincrono;
        simulador.Set({{"fault", "denied-302"}, {"fault-service", "NFeAutorizacao4"}, {"fault-count", "1"}});

        ProcessarContingencia(Env());

        EXPECT_EQ(S("select count(*) from filanfe where numord = " + std::string(c.numord)), "0");
        EXPECT_EQ(Complemento("situacaonfe", c.numord), "G");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + std::string(c.numord)), "G");
        EXPECT_EQ(Inconsistencias(c.numord), std::string("1 ") + c.descricao);
        EXPECT_EQ(S("select codmensagem from inconsistencianfe where numord = " + std::string(c.numord)),
                  "302");
        EXPECT_EQ(Complemento("numeroprotocolo", c.numord), "<none>");  // the denial's number is not kept
    }
}

// A transmission the SEFAZ already authorized, sent again after the ERP lost its
// protocol, is answered as a duplicate (204): the re-query records it as
// authorized after contingency with the SEFAZ's protocol.
TEST_P(ContingencyAtSefaz, DuplicateTransmissionIsRequeriedAndRecordedAfterContingency) {
    for (const bool sincrono : {true, false}) {
        SCOPED_TRACE(sincrono ? "synchronous" : "by receipt");
        const std::string numord = sincrono ? "315" : "317";
        const std::string chave = FsdaNoteAwaitingTransmission(numord);
        settings.sincrono = sincrono;
        ProcessarContingencia(Env());
        const std::string protocolo = Complemento("numeroprotocolo", numord);
        ASSERT_EQ(protocolo.size(), 15u) << protocolo;
        db->Exec(
            "update complementonfsaida set numeroprotocolo = '0', recibonfe = '0', situacaonfe = '1' "
            "where numord = " +
            numord);
        Enfileirar(numord, "5");

        ProcessarContingencia(Env());

        EsperaAutorizadaAposContingencia(numord, chave);
        EXPECT_EQ(Complemento("numeroprotocolo", numord), protocolo);
    }
}

// A note transmitted after contingency that the SEFAZ authorizes while its
// file cannot be written (a file stands where the NF-e folder must be) stays
// in the contingency queue with the file's error; once the folder can be
// written the next pass records it "9" from the SEFAZ's own record, which
// holds the one authorization (the second request is refused as a duplicate).
TEST_P(ContingencyAtSefaz, TransmittedNoteWhoseFileCannotBeWrittenStaysQueuedUntilItCanBe) {
    const std::string numord = "309";
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, numord);
    Modo(kModoEpec);
    EnviarNFes(Env());
    const std::string chave = Complemento("chavedeacessonfe", numord);
    ASSERT_EQ(Complemento("situacaonfe", numord), "6");
    Modo(kModoNormal);
    Enfileirar(numord);
    EnviarNFes(Env());
    ASSERT_EQ(S("select situacaonfe from filanfe where numord = " + numord), "5");
    const std::filesystem::path nfe = pasta / "nfe";
    std::filesystem::remove_all(nfe);
    WriteFile(nfe, "");
    const auto pedidos = [&] {
        soci::session store("sqlite3", "db=" + simulador.dbFile().string());
        std::string cstats;
        soci::indicator ind = soci::i_ok;
        store << "select group_concat(cstat) from pedido_autorizacao where chave = '" + chave + "'",
            soci::into(cstats, ind);
        return ind == soci::i_ok ? cstats : "<none>";
    };

    ProcessarContingencia(Env());

    EXPECT_EQ(S("select count(*) from filanfe where numord = " + numord), "1");
    EXPECT_EQ(Complemento("situacaonfe", numord), "H");
    EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + numord), "H");
    EXPECT_EQ(S("select codmensagem from inconsistencianfe where numord = " + numord), "T08");
    EXPECT_THAT(S("select descricao from inconsistencianfe where numord = " + numord),
                ::testing::StartsWith("Erro ao gravar arquivo da nota autorizada. Mensagem: Erro ao salvar o "
                                      "arquivo: " +
                                      nfe.string() + "/"));
    EXPECT_EQ(pedidos(), "100");

    std::filesystem::remove(nfe);
    db->Exec("delete from inconsistencianfe");
    ProcessarContingencia(Env());

    EsperaAutorizadaAposContingencia(numord, chave);
    EXPECT_EQ(pedidos(), "100,204");
}

// A transmission whose answer is lost may have been authorized: the row stays
// in the contingency queue ("H" for the ERP), and the next pass sends again;
// the SEFAZ holds one authorization (a second request is refused as a
// duplicate and re-queried) and the note ends "9" with its protocol.
TEST_P(ContingencyAtSefaz, LostTransmissionAnswerKeepsTheRowUntilTheNextPassRecordsIt) {
    engine.Configuracoes.WebServices.TimeOut = 2000;  // a hung answer is given up quickly
    settings.salvarXmlBd = true;
    const struct {
        const char* numord;
        const char* fault;
        const char* service;
        bool sincrono;
    } cases[] = {
        {"321", "after-close", "NFeAutorizacao4", true},  {"323", "after-hang", "NFeAutorizacao4", true},
        {"325", "after-empty", "NFeAutorizacao4", true},  {"327", "after-close", "NFeAutorizacao4", false},
        {"335", "after-empty", "NFeAutorizacao4", false}, {"329", "after-empty", "NFeRetAutorizacao4", false},
        {"331", "empty", "NFeAutorizacao4", true},        {"333", "http503", "NFeAutorizacao4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " on " + c.service +
                     (c.sincrono ? ", synchronous" : ", by receipt"));
        const std::string chave = FsdaNoteAwaitingTransmission(c.numord);
        settings.sincrono = c.sincrono;
        simulador.Set({{"fault", c.fault}, {"fault-service", c.service}, {"fault-count", "1"}});

        ProcessarContingencia(Env());

        EXPECT_EQ(S("select count(*) from filanfe where numord = " + std::string(c.numord)), "1");
        EXPECT_EQ(Complemento("situacaonfe", c.numord), "H");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + std::string(c.numord)), "H");
        EXPECT_NE(Inconsistencias(c.numord).substr(0, 2), "0 ");

        simulador.Set({{"fault", "none"}});
        db->Exec("delete from inconsistencianfe");
        ProcessarContingencia(Env());

        EsperaAutorizadaAposContingencia(c.numord, chave);
        EXPECT_EQ(Complemento("numeroprotocolo", c.numord),
                  AtSefaz("select nprot from nota where chave = '" + chave + "'"));
        EXPECT_EQ(
            AtSefaz("select count(*) from pedido_autorizacao where chave = '" + chave + "' and cstat = 100"),
            "1");
        // The copy kept in the database is the authorized note with its protocol.
        std::vector<std::string> arquivados;
        const soci::rowset<std::string> linhas =
            (db->sql.prepare
             << "select arq_xml from nota_eletronica_xml where tipoxml in (1, 2) and numord = " +
                    std::string(c.numord));
        for (const std::string& xml : linhas) arquivados.push_back(xml);
        ASSERT_FALSE(arquivados.empty());
        for (const std::string& xml : arquivados) {
            EXPECT_NE(xml.find("<nProt>" + Complemento("numeroprotocolo", c.numord) + "</nProt>"),
                      std::string::npos)
                << xml.substr(0, 300);
            EXPECT_EQ(SchemaErrors(xml, "procNFe_v4.00.xsd"), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Erp, ContingencyAtSefaz, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
