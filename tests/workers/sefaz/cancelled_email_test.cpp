// A note cancelled at the simulator by the cancellation worker is mailed by
// the e-mail worker with the cancellation texts and the event file the
// cancellation left, on a SQLite and a PostgreSQL ERP.
#include <gtest/gtest.h>

#include "db/erp_backend.h"  // soci puts sqlite3.h inside namespace sqlite_api
#include "db/record_operations.h"
#include "fixtures/smtp_server.h"
#include "fixtures/xml_check.h"
#include "workers/email_worker.h"
#include "workers/queue_workers.h"
#include "workers/sefaz/engine_at_sim.h"
using sqlite_api::sqlite3;  // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;

class CancelledNoteMail : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // Cleared so that no branch list cached by an earlier test, possibly on the other backend,
        // is reused here.
        ClearBranchListCache();
        ConfigureEngineAtSim(engine, danfe, zunfe::sim::EndpointOverrideIni(simulador.port(), "SP"), pasta,
                             sim::SchemaDir());
        db = std::make_unique<ErpDatabase>(GetParam());
    }

    sim::Simulator simulador;
    TempDir pasta;
    std::unique_ptr<ErpDatabase> db;
    TZuNFe engine;
    TZuNFeDANFeRL danfe;
    MemoryPane pane;
};

TEST_P(CancelledNoteMail, CarriesTheCancellationTextsAndTheEventFile) {
    sim::NotaFiscal nf;
    nf.nNF = 31;
    // The protocol number is later put into the SQL without quotes, so it goes into
    // numeroprotocolo as a number.
    const std::string nProt = simulador.Authorize(nf);
    const std::string chave = nf.Chave();
    // The authorized note's file, where the e-mail worker looks for it.
    const fs::path xml = pasta / "nfe" / ("20" + chave.substr(2, 4)) / (chave + "-nfe.xml");
    fs::create_directories(xml.parent_path());
    WriteFile(xml, sim::SignAsCompany(nf.Xml(), "infNFe"));

    // The queue row in state '4' is what CancelarNFes takes up; the complement row gives it the
    // key, the protocol and the justification for the cancellation event.
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (601, 'S', '4', '01')");
    db->Exec(
        "insert into complementonfsaida (numord, situacaonfe, chavedeacessonfe, numeroprotocolo, "
        "justificativa) values (601, '6', '" +
        chave + "', " + nProt + ", 'Cancelamento por erro de digitacao')");
    // femail starts at 2; the cancellation must set it to 1 (checked below) before ProcessarEmails
    // will mail the note.
    db->Exec(
        "insert into dadosnotanfe (numord, nnf, demi, tpnf, femail, emitirgnre) values (601, 31, "
        "'2026-03-10 10:00:00', 1, 2, 0)");
    db->Exec(
        "insert into nfsaidacad (NUMORD, FILIAL, TPO, NUMNOTA, codclie, numped, MODELONF) values (601, "
        "'01', '2.1', '31', 9601, 0, '55')");
    // ritem matches the note's codclie 9601, which links the recipient address to this note.
    db->Exec("insert into comunicacao (valor, ritem, rtipo) values ('compras@cliente.teste', 9601, 32979)");
    // Registers the TPO '2.1' that the nfsaidacad row refers to.
    db->Exec("insert into tpo_r (oid, HIERARQUIANUMERO) values (1, '2.1')");

    WorkerSettings settings;
    settings.filial = "01";
    settings.localNfe = (pasta / "nfe").string();
    CancelarNFes(WorkerEnv{engine,
                           db->sql,
                           db->dialect,
                           settings,
                           {&pane, &pane, &pane, &pane, &pane},
                           LogFileNames::FromBase((pasta / "ZUNFe").string()),
                           {}});
    // Both checks must hold before mailing: '8' in the complement and femail 1, left by the
    // cancellation.
    ASSERT_EQ(db->Scalar("select situacaonfe from complementonfsaida where numord = 601"), "8");
    ASSERT_EQ(db->Scalar("select femail from dadosnotanfe where numord = 601"), "1");

    SmtpServer smtp({});
    EmailSettings mail;
    mail.hostSmtp = "127.0.0.1";
    mail.portaSmtp = std::to_string(smtp.port());
    mail.usuarioSmtp = "nfe@empresa.teste";
    mail.usuario2Smtp = smtp.options().login;
    mail.senhaSmtp = smtp.options().password;
    // With TLS on, the test server's certificate is checked against the shared test CA given in
    // caBundle.
    mail.tlsEmail = true;
    mail.caBundle = SharedTestPki().caCert.string();
    mail.assuntoEmail = "NF-e emitida";
    mail.mensagem = {"Segue a NF-e."};
    mail.assuntoEmailCancelado = "NF-e cancelada";
    mail.mensagemCancelado = {"A NF-e foi cancelada.", "Desconsidere a anterior."};
    const DbContext ctx = db->Context();
    EmailWorkerState estado;
    ProcessarEmails(
        {.engine = engine, .db = ctx, .pane = &pane, .mail = mail, .localNfe = (pasta / "nfe").string()},
        estado);

    // femail goes back to 2 once the mail is sent.
    EXPECT_EQ(db->Scalar("select femail from dadosnotanfe where numord = 601"), "2");
    ASSERT_EQ(smtp.Messages().size(), 1u);
    const ReceivedMail m = ReadReceivedMail(smtp.Messages().front());
    EXPECT_EQ(m.headers.at("To"), "compras@cliente.teste");
    // The cancelled subject and texts are used, not the plain ones; the note number 31 is appended
    // to the subject.
    EXPECT_EQ(m.headers.at("Subject"), "NF-e cancelada 31");
    // The parts are the body text, the authorized note file, then the event file.
    ASSERT_EQ(m.parts.size(), 3u);
    EXPECT_NE(m.parts[0].bytes.find("A NF-e foi cancelada."), std::string::npos);
    EXPECT_NE(m.parts[0].bytes.find("Desconsidere a anterior."), std::string::npos);
    EXPECT_EQ(m.parts[1].filename, chave + "-nfe.xml");
    EXPECT_EQ(m.parts[1].bytes, ReadFile(xml));
    // The event the cancellation saved, byte for byte, valid and signed.
    EXPECT_EQ(m.parts[2].filename, "110111" + chave + "01-procEventoNFe.xml");
    EXPECT_EQ(SchemaErrors(m.parts[2].bytes, "procEventoCancNFe_v1.00.xsd"), "");
    EXPECT_EQ(SignatureErrors(m.parts[2].bytes, "infEvento"), "");
    std::string evento;
    // The whole eventos tree is searched because the month folder the worker picked is not fixed
    // by the test.
    for (const auto& e : fs::recursive_directory_iterator(pasta / "eventos"))
        if (e.path().filename() == m.parts[2].filename) evento = ReadFile(e.path());
    EXPECT_EQ(m.parts[2].bytes, evento);
}

// Every test runs once per ERP backend, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Erp, CancelledNoteMail, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
