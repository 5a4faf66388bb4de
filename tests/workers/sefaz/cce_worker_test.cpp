// The correction-letter worker on a SQLite and a PostgreSQL ERP: letters go
// to the simulator as CC-e events and come back registered or rejected; the
// registered ones reach the test SMTP server, read back with Python's email
// package.
#include <gtest/gtest.h>

#include <ctime>

#include "db/erp_backend.h"  // soci puts sqlite3.h inside namespace sqlite_api
#include "db/record_operations.h"
#include "fixtures/smtp_server.h"
#include "fixtures/xml_check.h"
#include "workers/cce_worker.h"
#include "workers/sefaz/engine_at_sim.h"
using sqlite_api::sqlite3;  // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;

std::string LocalText(Clock::time_point t, const char* format) {
    const std::time_t tt = Clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

class CartaCorrecaoTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ClearBranchListCache();
        ConfigureEngineAtSim(engine, danfe, zunfe::sim::EndpointOverrideIni(simulador.port(), "SP"), pasta,
                             sim::SchemaDir());
        db = std::make_unique<ErpDatabase>(GetParam());
    }

    // A note of branch 01 with the customer's address; `tpo` "9..." for an
    // incoming note the ERP issued itself.
    void Nota(const std::string& numord, const std::string& numnota, bool saida = true,
              const std::string& tpo = "2.1") {
        const std::string cod = "7" + numord;
        if (saida)
            db->Exec(
                "insert into nfsaidacad (NUMORD, FILIAL, TPO, NUMNOTA, codclie, numped, MODELONF) values (" +
                numord + ", '01', '" + tpo + "', '" + numnota + "', " + cod + ", 0, '55')");
        else
            db->Exec("insert into nfentracad (NUMORD, FILIAL, TPO, NUMNOTA, codfor, MODELONF) values (" +
                     numord + ", '01', '" + tpo + "', '" + numnota + "', " + cod + ", '55')");
        db->Exec("insert into comunicacao (valor, ritem, rtipo) values ('cliente" + numord +
                 "@cliente.teste', " + cod + ", 32979)");
    }

    struct Letra {
        std::string oid, numord, chave;
        int situacao = kCartaPendente;
        std::string codigo{}, protocolo{};
        int email = 0;
        std::string dataProtocolo{};  // "yyyy-mm-dd hh:mm:ss"
    };
    void Carta(const Letra& l) {
        db->Exec(
            "insert into CARTACORRECAO (OID, CORRECAO, CHAVENFE, TWNUMORDNFS, NOME, RSITUACAO, PROTOCOLO, "
            "DATAPROTOCOLO, EMAIL) values (" +
            l.oid + ", 'Endereco de entrega: Rua das Flores, 100', '" + l.chave + "', " + l.numord +
            ", 'CCE " + l.oid + "', " + std::to_string(l.situacao) + ", '" + l.protocolo + "', " +
            (l.dataProtocolo.empty() ? "null" : "'" + l.dataProtocolo + "'") + ", " +
            std::to_string(l.email) + ")");
        db->Exec("insert into ITEM (OID, CODIGO) values (" + l.oid + ", " +
                 (l.codigo.empty() ? "null" : "'" + l.codigo + "'") + ")");
    }

    EmailSettings Mail(const SmtpServer& smtp) const {
        EmailSettings m;
        m.hostSmtp = "127.0.0.1";
        m.portaSmtp = std::to_string(smtp.port());
        m.usuarioSmtp = "nfe@empresa.teste";
        m.usuario2Smtp = smtp.options().login;
        m.senhaSmtp = smtp.options().password;
        m.tlsEmail = true;
        m.caBundle = SharedTestPki().caCert.string();
        m.emailAuditoria = "auditoria@empresa.teste";
        return m;
    }

    CartasCorrecaoEntrada Entrada(const DbContext& ctx, const EmailSettings& mail = {}) {
        return {.engine = engine,
                .db = ctx,
                .pane = &pane,
                .filial = "01",
                .fuso = true,
                .salvarXmlBd = true,
                .mail = mail};
    }

    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<null>"); }

    static std::string Texto(const ReceivedMail& m) {
        for (const auto& p : m.parts)
            if (p.filename.empty() && p.type == "text/plain") return p.bytes;
        return {};
    }

    sim::Simulator simulador;
    TempDir pasta;
    std::unique_ptr<ErpDatabase> db;
    TZuNFe engine;
    TZuNFeDANFeRL danfe;
    MemoryPane pane;
};

// A note with two registered letters gets the third as sequence 3; it is
// registered, stamped, archived and mailed with the event file. A letter of a
// note the SEFAZ does not know is recorded as rejected and never mailed; an
// incoming note of an operation starting with "9" is not touched.
TEST_P(CartaCorrecaoTest, LetterIsSentWithTheNextSequenceRecordedArchivedAndMailed) {
    sim::NotaFiscal nf;
    nf.nNF = 21;
    simulador.Authorize(nf);
    sim::NotaFiscal desconhecida;
    desconhecida.nNF = 22;
    Nota("301", "21");
    Nota("302", "22");
    Nota("303", "23", false, "9.1");
    Carta({.oid = "10",
           .numord = "301",
           .chave = nf.Chave(),
           .situacao = kCartaRegistrada,
           .codigo = "1",
           .protocolo = "135260000000010",
           .email = 1});
    Carta({.oid = "11",
           .numord = "301",
           .chave = nf.Chave(),
           .situacao = kCartaRegistrada,
           .codigo = "2",
           .protocolo = "135260000000011",
           .email = 1});
    Carta({.oid = "12", .numord = "301", .chave = nf.Chave()});
    Carta({.oid = "20", .numord = "302", .chave = desconhecida.Chave()});
    Carta({.oid = "30", .numord = "303", .chave = nf.Chave()});
    const Clock::time_point agora = std::chrono::floor<std::chrono::seconds>(Clock::now());
    engine.Contexto().Agora = [agora] { return agora; };

    const DbContext ctx = db->Context();
    ProcessarCartasCorrecao(Entrada(ctx));

    // Registered, with the sequence on its item and the answer as observation.
    EXPECT_EQ(S("select RSITUACAO from CARTACORRECAO where OID = 12"), std::to_string(kCartaRegistrada));
    const std::string protocolo = S("select PROTOCOLO from CARTACORRECAO where OID = 12");
    EXPECT_EQ(protocolo.size(), 15u) << protocolo;
    EXPECT_NE(S("select DATAPROTOCOLO from CARTACORRECAO where OID = 12"), "<null>");
    EXPECT_EQ(S("select CODIGO from ITEM where OID = 12"), "3");
    EXPECT_EQ(S("select OBSERVACAO from ITEM where OID = 12"), "135-Evento registrado e vinculado a NF-e");
    EXPECT_NE(S("select ATUALIZADOEM from ITEM where OID = 12"), "<null>");

    // The processed event: valid, signed, sequence 3, event time an hour behind the clock.
    const fs::path arquivo =
        pasta / "eventos" / LocalText(agora, "%Y%m") / ("110110" + nf.Chave() + "03-procEventoNFe.xml");
    ASSERT_TRUE(fs::exists(arquivo)) << arquivo;
    const std::string proc = ReadFile(arquivo);
    EXPECT_EQ(SchemaErrors(proc, "procCCeNFe_v1.00.xsd"), "");
    EXPECT_EQ(SignatureErrors(proc, "infEvento"), "");
    EXPECT_NE(proc.find("<nSeqEvento>3</nSeqEvento>"), std::string::npos);
    EXPECT_NE(proc.find("<dhEvento>" + LocalText(agora - std::chrono::hours(1), "%Y-%m-%dT%H:%M:%S")),
              std::string::npos)
        << proc;
    EXPECT_EQ(S("select ARQ_XML from NOTA_ELETRONICA_XML where TIPOXML = 7 and NUMORD = 301"), proc);

    // Rejected as answered: no protocol, the code and reason on the item, no file.
    EXPECT_EQ(S("select RSITUACAO from CARTACORRECAO where OID = 20"), std::to_string(kCartaRejeitada));
    EXPECT_EQ(S("select coalesce(PROTOCOLO, '') from CARTACORRECAO where OID = 20"), "");
    EXPECT_EQ(S("select OBSERVACAO from ITEM where OID = 20"), "494-Rejeição: Chave de Acesso inexistente");
    EXPECT_EQ(S("select count(*) from NOTA_ELETRONICA_XML where NUMORD = 302"), "0");
    EXPECT_EQ(S("select RSITUACAO from CARTACORRECAO where OID = 30"), std::to_string(kCartaPendente));

    SmtpServer smtp({});
    EnviarEmailCartasCorrecao(Entrada(ctx, Mail(smtp)));

    EXPECT_EQ(S("select EMAIL from CARTACORRECAO where OID = 12"), "1");
    EXPECT_EQ(S("select EMAIL from CARTACORRECAO where OID = 20"), "0");
    std::map<std::string, ReceivedMail> recebidas;
    for (const fs::path& m : smtp.Messages()) {
        ReceivedMail mail = ReadReceivedMail(m);
        recebidas[mail.headers["To"]] = std::move(mail);
    }
    ASSERT_EQ(recebidas.size(), 2u);
    for (const char* to : {"cliente301@cliente.teste", "auditoria@empresa.teste"}) {
        SCOPED_TRACE(to);
        ASSERT_TRUE(recebidas.count(to));
        const ReceivedMail& m = recebidas.at(to);
        EXPECT_EQ(m.headers.at("Subject"), "Carta correção: 21");
        const std::string texto = Texto(m);
        EXPECT_NE(texto.find("Nota Fiscal : 21 foi corrigida conforme arquivo XML anexo"), std::string::npos);
        EXPECT_NE(texto.find("Protocolo: " + protocolo), std::string::npos);
        EXPECT_NE(texto.find("Correção: Endereco de entrega: Rua das Flores, 100"), std::string::npos);
        ASSERT_EQ(m.parts.size(), 2u);
        EXPECT_EQ(m.parts[1].filename, arquivo.filename().string());
        EXPECT_EQ(m.parts[1].bytes, proc);
    }
}

// Another instance that claims the letter between this one's selection and
// its claim keeps it: nothing is sent, nothing of the letter changes.
TEST_P(CartaCorrecaoTest, ALetterClaimedMeanwhileIsLeftToItsClaimer) {
    sim::NotaFiscal nf;
    nf.nNF = 25;
    simulador.Authorize(nf);
    Nota("305", "25");
    Carta({.oid = "50", .numord = "305", .chave = nf.Chave()});
    const DbContext ctx = db->Context();
    CartasCorrecaoEntrada in = Entrada(ctx);
    in.pump = [&] { db->Exec("update CARTACORRECAO set RSITUACAO = 35912 where OID = 50"); };
    ProcessarCartasCorrecao(in);

    EXPECT_EQ(S("select RSITUACAO from CARTACORRECAO where OID = 50"), std::to_string(kCartaEnviando));
    EXPECT_EQ(S("select coalesce(CODIGO, '') from ITEM where OID = 50"), "");
    EXPECT_EQ(S("select count(*) from historiconfe where historico like 'Carta Correção enviando:%'"), "0");
    EXPECT_FALSE(fs::exists(pasta / "eventos"));
}

// The mailing step on its own: the event file is looked for where the ERP
// names it (month of the key) and where the engine saved it (month of the
// registration); a letter whose file is nowhere, or whose delivery is refused,
// is marked failed (2) and nothing incomplete goes out.
TEST_P(CartaCorrecaoTest, MailingFindsTheEventFileOrRecordsTheFailure) {
    SmtpServer::Options opcoes;
    opcoes.refuseRcpt = "cliente404@cliente.teste";
    SmtpServer smtp(opcoes);
    struct Caso {
        std::string numord;
        std::string pasta;  // month folder the file is in; empty: no file
        std::string email;
        bool entregue;
    };
    // Keys of March 2026, registered in May 2026.
    const std::vector<Caso> casos = {
        {"401", "202603", "1", true},
        {"402", "202605", "1", true},
        {"403", "", "2", false},
        {"404", "202603", "2", false},
    };
    std::map<std::string, std::string> chaves;
    for (const Caso& c : casos) {
        sim::NotaFiscal nf;
        nf.nNF = std::stoi(c.numord);
        nf.dhEmi = "2026-03-10T10:00:00-03:00";
        chaves[c.numord] = nf.Chave();
        Nota(c.numord, c.numord);
        Carta({.oid = c.numord,
               .numord = c.numord,
               .chave = nf.Chave(),
               .situacao = kCartaRegistrada,
               .codigo = "1",
               .protocolo = "13526000000" + c.numord,
               .dataProtocolo = "2026-05-02 09:30:00"});
        if (!c.pasta.empty()) {
            fs::create_directories(pasta / "eventos" / c.pasta);
            WriteFile(pasta / "eventos" / c.pasta / ("110110" + nf.Chave() + "01-procEventoNFe.xml"),
                      "<procEventoNFe>" + c.numord + "</procEventoNFe>");
        }
    }
    EmailSettings mail = Mail(smtp);
    mail.emailAuditoria.clear();
    const DbContext ctx = db->Context();
    EnviarEmailCartasCorrecao(Entrada(ctx, mail));

    std::map<std::string, ReceivedMail> recebidas;
    for (const fs::path& m : smtp.Messages()) {
        ReceivedMail r = ReadReceivedMail(m);
        recebidas[r.headers["To"]] = std::move(r);
    }
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.numord);
        EXPECT_EQ(S("select EMAIL from CARTACORRECAO where OID = " + c.numord), c.email);
        const std::string to = "cliente" + c.numord + "@cliente.teste";
        ASSERT_EQ(recebidas.count(to), c.entregue ? 1u : 0u);
        if (!c.entregue) continue;
        const ReceivedMail& m = recebidas.at(to);
        ASSERT_EQ(m.parts.size(), 2u);
        EXPECT_EQ(m.parts[1].filename, "110110" + chaves[c.numord] + "01-procEventoNFe.xml");
        EXPECT_EQ(m.parts[1].bytes, "<procEventoNFe>" + c.numord + "</procEventoNFe>");
        EXPECT_NE(Texto(m).find("Data Protocolo: 02/05/2026 09:30:00"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Erp, CartaCorrecaoTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
