// The e-mail worker over real SQLite and PostgreSQL ERP tables, the notes'
// XML files on disk and the test SMTP server; what arrives is read back with
// Python's email package.
#include "workers/email_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/erp_backend.h"
#include "fixtures/smtp_server.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"
#include "nfe/nfe_xml_writer.h"
#include "output/danfe_format.h"
#include "output/danfe_nota.h"

// fontconfig keeps its caches for the life of the process (the DANFE renders text).
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this text as its built-in suppression list: one "leak:" pattern per
    // line, here matching any leak reported inside libfontconfig.
    return "leak:libfontconfig.so\n";
}

namespace {

using namespace zunfe;
using namespace zunfe::test;
namespace fs = std::filesystem;

// Turns a local wall-clock date and hour into a clock time point. tm_isdst = -1 lets mktime decide
// whether daylight saving applies, so the hour stays local; for example, LocalTime(2026, 3, 10,
// 18) is six in the evening on that day in the machine's zone.
Clock::time_point LocalTime(int year, int month, int day, int hour) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&tm));
}

// Today's local month as six digits, for example "202603" in March 2026. It is used for the folder
// of the cancellation event, while the note XML folder is fixed at 202603 whatever today is.
std::string MesAtual() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m", &tm);
    return buf;
}

// One note to seed. The defaults give an authorized, uncancelled note with femail 1, its XML on
// disk and the ERP key equal to the XML's key.
struct Nota {
    std::string numord{};
    int codclie = 0;
    std::vector<std::string> emails{};  // the customer's addresses
    // Written to dadosnotanfe.femail. The tests read the same column back for the result: 2 when
    // mailed, and 3, 4, 5 or 6 for the failures below. 8 selects the carrier-only mailing.
    int femail = 1;
    // When set, this key goes into complementonfsaida instead of the XML's, so the ERP key and the
    // file on disk disagree.
    std::string chave{};  // empty: the key of the XML written
    bool escreverXml = true;
    // Goes into numeroprotocolocancelamento; any value other than "0" makes the worker treat the
    // note as cancelled.
    std::string cancelamento = "0";  // cancellation protocol
};

// Runs once per backend. Each test gets a fresh ERP database, temporary folder, engine, pane and
// worker state, so nothing carries over between tests.
class EmailWorkerTest : public ::testing::TestWithParam<Backend> {
  protected:
    // Hands the engine a pointer to the fixture's own DANFE renderer, which lives as long as the
    // engine. The operation row's '2.1' is the TPO value that every nfsaidacad row inserted below
    // carries.
    void SetUp() override {
        danfe_.opcoes.PathPDF = (dir_ / "pdf").string();
        engine_.DANFE = &danfe_;
        engine_.Configuracoes.Arquivos.SepararPorMes = true;
        engine_.Configuracoes.Arquivos.PathEvento = (dir_ / "eventos").string();
        erp_.Exec("insert into tpo_r (oid, HIERARQUIANUMERO) values (1, '2.1')");
        erp_.Exec("insert into TPOINTERFERENCIA (rtpo, RTPOINTEGRACAO, valor) values (1, 30413, 'N')");
    }

    // The note's ERP rows and, unless told otherwise, its XML under its month folder.
    std::string Inserir(const Nota& n) {
        // The number on the note is the numord, so numord must be digits; std::stoi throws on
        // anything else.
        const int nnf = std::stoi(n.numord);
        TNFe nfe = NFeSample("venda_normal");
        nfe.Ide.nNF = nnf;
        // The key is taken after authorization, and that key names the XML file.
        nfe = Autorizada(nfe);
        const std::string chave = ChaveDaNota(nfe);
        if (n.escreverXml) {
            TNFeXmlWriter writer(nfe);
            writer.GerarXml();
            // Safe to repeat for every note: create_directories does nothing when the folder
            // already exists.
            fs::create_directories(dir_ / "nfe" / "202603");
            WriteFile(XmlPath(chave), writer.GetXml());
        }
        const std::string& o = n.numord;
        // Every note gets the same emission time, so tests needing an order change demi afterwards
        // (see note 3001).
        erp_.Exec("insert into dadosnotanfe (numord, nnf, demi, tpnf, femail) values (" + o + ", " +
                  std::to_string(nnf) + ", '2026-03-10 14:05:00', 1, " + std::to_string(n.femail) + ")");
        // A cancellation value of "0" marks the note as not cancelled. An override key replaces
        // the XML's key here only.
        erp_.Exec(
            "insert into complementonfsaida (numord, numeroprotocolo, numeroprotocolocancelamento, "
            "chavedeacessonfe, entradaautomatica) values (" +
            o + ", 135260001234567, " + n.cancelamento + ", '" + (n.chave.empty() ? chave : n.chave) +
            "', 0)");
        erp_.Exec("insert into nfsaidacad (NUMORD, FILIAL, TPO, codclie, numped, MODELONF) values (" + o +
                  ", '01', '2.1', " + std::to_string(n.codclie) + ", 0, '55')");
        // One comunicacao row per entry, all under the customer's codclie; a single entry may
        // itself hold a list separated by "," or ";".
        for (const std::string& e : n.emails)
            erp_.Exec("insert into comunicacao (valor, ritem, rtipo) values ('" + e + "', " +
                      std::to_string(n.codclie) + ", 32979)");
        // Returns the XML's key even when Nota::chave put a different one in the ERP.
        return chave;
    }

    fs::path XmlPath(const std::string& chave) const {
        return dir_ / "nfe" / "202603" / (chave + "-nfe.xml");
    }

    // TLS is checked against the shared test CA. No audit address is set; tests that want the
    // audit copy add it. The worker appends the numord to the subject, as in "NF-e emitida 1234".
    EmailSettings Settings(const SmtpServer& smtp) const {
        EmailSettings s;
        s.hostSmtp = "127.0.0.1";
        s.portaSmtp = std::to_string(smtp.port());
        s.usuarioSmtp = "nfe@empresa.teste";
        s.usuario2Smtp = smtp.options().login;
        s.senhaSmtp = smtp.options().password;
        s.tlsEmail = true;
        s.caBundle = SharedTestPki().caCert.string();
        s.assuntoEmail = "NF-e emitida";
        s.mensagem = {"Prezado cliente,", "segue a NF-e."};
        s.assuntoEmailCancelado = "NF-e cancelada";
        s.mensagemCancelado = {"A NF-e foi cancelada."};
        return s;
    }

    // One pass of the worker. estado_ is kept between calls, which is what lets DigestOncePerDay
    // see that the day's digest has already gone out; agora replaces the clock for that test.
    void Processar(const EmailSettings& mail, Clock::time_point agora = Clock::now()) {
        const DbContext db = erp_.Context();
        ProcessarEmails({.engine = engine_,
                         .db = db,
                         .pane = &pane_,
                         .mail = mail,
                         .localNfe = (dir_ / "nfe").string(),
                         .localPdf = (dir_ / "pdf").string()},
                        estado_, agora);
    }

    // "<null>" stands for both a missing row and a null column.
    std::string Flag(const std::string& numord) {
        return erp_.Scalar("select femail from dadosnotanfe where numord = " + numord).value_or("<null>");
    }
    // Rows in whatever order the database returns them, unsorted; every test compares against at
    // most one code per note.
    std::vector<std::string> Codigos(const std::string& numord) {
        return erp_.Column("select codmensagem from inconsistencianfe where numord = " + numord);
    }
    // Received messages by recipient.
    static std::map<std::string, ReceivedMail> PorDestinatario(const SmtpServer& smtp) {
        std::map<std::string, ReceivedMail> out;
        for (const fs::path& m : smtp.Messages()) {
            ReceivedMail mail = ReadReceivedMail(m);
            out[mail.headers["To"]] = std::move(mail);
        }
        return out;
    }
    // Attachment names in the order the parts appear in the message, which the tests compare
    // exactly.
    static std::vector<std::string> Anexos(const ReceivedMail& m) {
        std::vector<std::string> names;
        for (const auto& p : m.parts)
            if (!p.filename.empty()) names.push_back(p.filename);
        return names;
    }
    // The first unnamed text/plain part is the message body; empty when there is none.
    static std::string Texto(const ReceivedMail& m) {
        for (const auto& p : m.parts)
            if (p.filename.empty() && p.type == "text/plain") return p.bytes;
        return {};
    }
    // Points into m.parts, so the pointer is valid only while m lives; nullptr when no part has
    // that name.
    static const ReceivedMail::Part* Anexo(const ReceivedMail& m, const std::string& name) {
        for (const auto& p : m.parts)
            if (p.filename == name) return &p;
        return nullptr;
    }

    // Built first, from the test parameter, so it exists before SetUp inserts into it.
    ErpDatabase erp_{GetParam()};
    TempDir dir_;
    TZuNFe engine_;
    TZuNFeDANFeRL danfe_;
    MemoryPane pane_;
    EmailWorkerState estado_;
};

// One message per address (the customer's two and the audit address), each
// with the XML byte for byte and the DANFE rendered on the way; flag 2.
TEST_P(EmailWorkerTest, AuthorizedNoteGoesToEachAddressWithXmlAndPdf) {
    // Default options: the server accepts every recipient.
    SmtpServer smtp({});
    const std::string chave = Inserir(
        {.numord = "1234", .codclie = 501, .emails = {"compras@cliente.teste", "fiscal@cliente.teste"}});
    EmailSettings mail = Settings(smtp);
    mail.emailAuditoria = "auditoria@empresa.teste";
    Processar(mail);

    EXPECT_EQ(Flag("1234"), "2");
    const auto recebidas = PorDestinatario(smtp);
    // Three messages: the customer's two addresses plus the audit copy.
    ASSERT_EQ(recebidas.size(), 3u);
    const std::string xml = ReadFile(XmlPath(chave));
    for (const char* to : {"compras@cliente.teste", "fiscal@cliente.teste", "auditoria@empresa.teste"}) {
        SCOPED_TRACE(to);
        ASSERT_TRUE(recebidas.count(to));
        const ReceivedMail& m = recebidas.at(to);
        EXPECT_EQ(m.headers.at("Subject"), "NF-e emitida 1234");
        EXPECT_EQ(m.headers.at("From"), "nfe@empresa.teste");
        EXPECT_NE(Texto(m).find("segue a NF-e."), std::string::npos);
        EXPECT_EQ(Anexos(m), (std::vector<std::string>{chave + "-nfe.xml", chave + "-nfe.pdf"}));
        ASSERT_NE(Anexo(m, chave + "-nfe.xml"), nullptr);
        EXPECT_EQ(Anexo(m, chave + "-nfe.xml")->bytes, xml);
        // rfind with position 0 matches only at the start, so this checks that the attachment
        // begins with "%PDF".
        EXPECT_EQ(Anexo(m, chave + "-nfe.pdf")->bytes.rfind("%PDF", 0), 0u);
    }
    std::set<std::string> ids;
    for (const auto& [to, m] : recebidas) ids.insert(m.headers.at("Message-ID"));
    // Three distinct Message-ID headers for three messages: no header is reused across the copies.
    EXPECT_EQ(ids.size(), 3u);  // one of its own per message
    // The rendered DANFE is also kept in the PDF folder, under the same name as the attachment.
    EXPECT_TRUE(fs::exists(dir_ / "pdf" / (chave + "-nfe.pdf")));
    EXPECT_TRUE(Codigos("1234").empty());
}

// The flags of the notes that could not be mailed, and their codes.
TEST_P(EmailWorkerTest, FailuresSetTheirFlagsAndCodes) {
    SmtpServer::Options opcoes;
    opcoes.refuseRcpt = "recusa@cliente.teste";
    SmtpServer smtp(opcoes);
    struct Caso {
        Nota nota;
        std::string flag;
        std::vector<std::string> codigos;
    };
    // One cause per note: 2001 has no XML on disk (4, E04); 2002's ERP key differs from its XML
    // (5, E05); 2003 has no address and gets flag 3 with no code; 2004's only address is refused
    // at RCPT TO (6, E07).
    const std::vector<Caso> casos = {
        {{.numord = "2001", .codclie = 601, .emails = {"a@cliente.teste"}, .escreverXml = false},
         "4",
         {"E04"}},
        {{.numord = "2002",
          .codclie = 602,
          .emails = {"b@cliente.teste"},
          .chave = "3526031122233300018155001000002002100000200"},
         "5",
         {"E05"}},
        {{.numord = "2003", .codclie = 603}, "3", {}},
        {{.numord = "2004", .codclie = 604, .emails = {"recusa@cliente.teste"}}, "6", {"E07"}},
    };
    for (const Caso& c : casos) Inserir(c.nota);
    Processar(Settings(smtp));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nota.numord);
        EXPECT_EQ(Flag(c.nota.numord), c.flag);
        EXPECT_EQ(Codigos(c.nota.numord), c.codigos);
    }
    // No message arrives at all: no audit address is set, 2004's recipient is refused, and the
    // other notes stop before sending.
    EXPECT_TRUE(smtp.Messages().empty());
    const auto falha = erp_.Scalar("select descricao from inconsistencianfe where numord = 2004");
    ASSERT_TRUE(falha);
    // A prefix check: the SMTP failure text begins the description, and the server's MailTo error
    // follows it.
    EXPECT_EQ(falha->rfind("Erro ao enviar NFe via e-mail. Mensagem: Falha conexão SMTP.", 0), 0u);
    EXPECT_NE(falha->find("SMTP ERROR: MailTo:"), std::string::npos);
}

// Addresses listed in one comunicacao row, with "," or ";", are mailed one by
// one; each gets its own RCPT TO and its own message.
TEST_P(EmailWorkerTest, AddressListInOneRowReachesEveryAddress) {
    SmtpServer smtp({});
    Inserir({.numord = "6001",
             .codclie = 901,
             .emails = {"a@cliente.teste, b@cliente.teste", "c@cliente.teste;d@cliente.teste"}});
    EmailSettings mail = Settings(smtp);
    mail.emailAuditoria = "auditoria@empresa.teste";
    Processar(mail);

    // Listed in sorted order, to match both the sorted RCPT commands and the map's keys.
    const std::vector<std::string> esperados = {"a@cliente.teste", "auditoria@empresa.teste",
                                                "b@cliente.teste", "c@cliente.teste", "d@cliente.teste"};
    std::vector<std::string> rcpt = smtp.RcptCommands();
    std::sort(rcpt.begin(), rcpt.end());
    std::vector<std::string> rcptEsperados;
    for (const std::string& e : esperados) rcptEsperados.push_back("TO:<" + e + ">");
    EXPECT_EQ(rcpt, rcptEsperados);
    std::vector<std::string> recebidos;
    for (const auto& [to, m] : PorDestinatario(smtp)) recebidos.push_back(to);
    EXPECT_EQ(recebidos, esperados);
    EXPECT_EQ(Flag("6001"), "2");
    EXPECT_TRUE(Codigos("6001").empty());
}

// A customer address the server refuses, or one with "<", ">" or a blank
// (never given to the server), leaves the note "SMTP failure" even though
// the other addresses and the audit copy went out.
TEST_P(EmailWorkerTest, FlagSaysMailedOnlyWhenEveryCustomerAddressWasAccepted) {
    SmtpServer::Options opcoes;
    opcoes.refuseRcpt = "recusa@cliente.teste";
    SmtpServer smtp(opcoes);
    // 6101 has one good and one refused address in a row. 6102 has text after ">". 6103 has a
    // blank inside the address. 6104 is wrapped in angle brackets. 6105 has two good addresses.
    // Only 6105 counts as mailed.
    const struct {
        Nota nota;
        std::string flag;
        std::vector<std::string> codigos;
    } casos[] = {
        {{.numord = "6101", .codclie = 911, .emails = {"ok1@cliente.teste, recusa@cliente.teste"}},
         "6",
         {"E07"}},
        {{.numord = "6102",
          .codclie = 912,
          .emails = {"ok2@cliente.teste", "x@cliente.teste> NOTIFY=SUCCESS"}},
         "6",
         {"E07"}},
        {{.numord = "6103", .codclie = 913, .emails = {"joao silva@cliente.teste"}}, "6", {"E07"}},
        {{.numord = "6104", .codclie = 914, .emails = {"<y@cliente.teste>"}}, "6", {"E07"}},
        {{.numord = "6105", .codclie = 915, .emails = {"ok5@cliente.teste; ok6@cliente.teste"}}, "2", {}},
    };
    for (const auto& c : casos) Inserir(c.nota);
    EmailSettings mail = Settings(smtp);
    mail.emailAuditoria = "auditoria@empresa.teste";
    Processar(mail);

    for (const auto& c : casos) {
        SCOPED_TRACE(c.nota.numord);
        EXPECT_EQ(Flag(c.nota.numord), c.flag);
        EXPECT_EQ(Codigos(c.nota.numord), c.codigos);
    }
    // The rejected address is quoted whole inside brackets, including the text after ">".
    EXPECT_EQ(erp_.Scalar("select descricao from inconsistencianfe where numord = 6102"),
              "Erro ao enviar NFe via e-mail. Mensagem: Endereço de e-mail inválido [x@cliente.teste> "
              "NOTIFY=SUCCESS]");
    // Only whole, plain addresses reached the server: the good ones, the
    // refused one and the audit copy of each note.
    std::multiset<std::string> rcpt;
    for (const std::string& r : smtp.RcptCommands()) rcpt.insert(r);
    // 6101 reached the server with both addresses, 6102 with its good one, 6105 with both, while
    // 6103 and 6104 reached it with none.
    std::multiset<std::string> esperados = {"TO:<ok1@cliente.teste>", "TO:<recusa@cliente.teste>",
                                            "TO:<ok2@cliente.teste>", "TO:<ok5@cliente.teste>",
                                            "TO:<ok6@cliente.teste>"};
    // Five notes, so five audit copies: the audit address is given to the server even for notes
    // whose customer addresses were all rejected.
    for (int i = 0; i < 5; ++i) esperados.insert("TO:<auditoria@empresa.teste>");
    EXPECT_EQ(rcpt, esperados);
}

// The audit copy is the company's: its refusal is recorded but does not undo
// the customer's mailing; with no customer address it is all there is, and
// then it decides.
TEST_P(EmailWorkerTest, RefusedAuditCopyDecidesOnlyWhenAlone) {
    // Only the audit address is refused here.
    SmtpServer::Options opcoes;
    opcoes.refuseRcpt = "auditoria@empresa.teste";
    SmtpServer smtp(opcoes);
    Inserir({.numord = "6201", .codclie = 921, .emails = {"ok@cliente.teste"}});
    Inserir({.numord = "6202", .codclie = 922});
    EmailSettings mail = Settings(smtp);
    mail.emailAuditoria = "auditoria@empresa.teste";
    Processar(mail);

    // 6201's customer got the message, so its flag is 2 even though the refused audit copy left
    // E07. 6202 had only the audit copy, so that refusal gives flag 6.
    EXPECT_EQ(Flag("6201"), "2");
    EXPECT_EQ(Codigos("6201"), std::vector<std::string>{"E07"});
    EXPECT_EQ(Flag("6202"), "6");
    EXPECT_EQ(Codigos("6202"), std::vector<std::string>{"E07"});
    // The only message delivered is 6201's to its customer.
    ASSERT_EQ(smtp.Messages().size(), 1u);
    EXPECT_EQ(ReadReceivedMail(smtp.Messages().front()).headers.at("To"), "ok@cliente.teste");
}

// A cancelled note carries the cancellation texts and its event file; the
// next note of the batch is back to the normal texts. Addresses split at ";"
// first and then at ",".
TEST_P(EmailWorkerTest, CancelledNoteCarriesTheEventAndItsOwnTexts) {
    SmtpServer smtp({});
    const std::string cancelada = Inserir({.numord = "3001",
                                           .codclie = 701,
                                           .emails = {"x@cliente.teste;y@cliente.teste"},
                                           .cancelamento = "135260009999999"});
    // Gives 3001 the later emission time, so it comes before 3002 in the batch and 3002 shows
    // whether the normal texts come back.
    erp_.Exec("update dadosnotanfe set demi = '2026-03-11 10:00:00' where numord = 3001");
    Inserir({.numord = "3002", .codclie = 702, .emails = {"z@cliente.teste"}});
    // The event file is named from the cancelled note's key and kept in today's month folder,
    // matching SepararPorMes in SetUp.
    const fs::path evento = dir_ / "eventos" / MesAtual() / ("110111" + cancelada + "01-procEventoNFe.xml");
    fs::create_directories(evento.parent_path());
    WriteFile(evento, "<procEventoNFe versao=\"1.00\"/>");
    Processar(Settings(smtp));

    const auto recebidas = PorDestinatario(smtp);
    // x and y come from one row split at ";", and z is 3002's address.
    ASSERT_EQ(recebidas.size(), 3u);
    for (const char* to : {"x@cliente.teste", "y@cliente.teste"}) {
        SCOPED_TRACE(to);
        const ReceivedMail& m = recebidas.at(to);
        EXPECT_EQ(m.headers.at("Subject"), "NF-e cancelada 3001");
        EXPECT_NE(Texto(m).find("A NF-e foi cancelada."), std::string::npos);
        EXPECT_EQ(Anexos(m), (std::vector<std::string>{cancelada + "-nfe.xml", cancelada + "-nfe.pdf",
                                                       evento.filename().string()}));
        EXPECT_EQ(Anexo(m, evento.filename().string())->bytes, ReadFile(evento));
    }
    const ReceivedMail& normal = recebidas.at("z@cliente.teste");
    EXPECT_EQ(normal.headers.at("Subject"), "NF-e emitida 3002");
    // The normal note carries only its XML and DANFE, with no event left over from 3001.
    EXPECT_EQ(Anexos(normal).size(), 2u);
    EXPECT_EQ(Flag("3001"), "2");
    EXPECT_EQ(Flag("3002"), "2");
}

// A cancellation saved in an earlier month than the mailing still goes with
// the note; the month folder of a later, unrelated file is not mistaken for it.
TEST_P(EmailWorkerTest, CancellationEventOfAnEarlierMonthIsAttached) {
    SmtpServer smtp({});
    const std::string cancelada = Inserir(
        {.numord = "3101", .codclie = 711, .emails = {"w@cliente.teste"}, .cancelamento = "135260009999998"});
    // The right event sits in 202601. 202602 holds a file for the same key with suffix "02" and
    // other content; the attachment must match the 202601 bytes.
    const fs::path evento = dir_ / "eventos" / "202601" / ("110111" + cancelada + "01-procEventoNFe.xml");
    fs::create_directories(evento.parent_path());
    fs::create_directories(dir_ / "eventos" / "202602");
    WriteFile(evento, "<procEventoNFe versao=\"1.00\">janeiro</procEventoNFe>");
    WriteFile(dir_ / "eventos" / "202602" / ("110111" + cancelada + "02-procEventoNFe.xml"), "<outro/>");
    Processar(Settings(smtp));

    const auto recebidas = PorDestinatario(smtp);
    ASSERT_EQ(recebidas.size(), 1u);
    const ReceivedMail& m = recebidas.at("w@cliente.teste");
    EXPECT_EQ(m.headers.at("Subject"), "NF-e cancelada 3101");
    const ReceivedMail::Part* anexo = Anexo(m, evento.filename().string());
    ASSERT_NE(anexo, nullptr);
    EXPECT_EQ(anexo->bytes, ReadFile(evento));
    EXPECT_EQ(Flag("3101"), "2");
}

// Flag 8 mails the carrier alone: not the customer, not the audit address.
TEST_P(EmailWorkerTest, CarrierOnlyNoteSkipsCustomerAndAudit) {
    SmtpServer smtp({});
    Inserir({.numord = "4001", .codclie = 801, .emails = {"cliente@cliente.teste"}, .femail = 8});
    // The carrier is written as bare digits here and formatted with punctuation in pessoa below;
    // the mail still reaching frete@ means the match ignores that formatting.
    erp_.Exec("insert into dadostransportenfe (numord, cnpj, cpf) values (4001, '44555666000100', '')");
    erp_.Exec("insert into pessoa (oid, identificador) values (900, '44.555.666/0001-00')");
    // ritem 900 is the pessoa oid above, so this address belongs to the carrier.
    erp_.Exec("insert into comunicacao (valor, ritem, rtipo) values ('frete@transp.teste', 900, 32979)");
    EmailSettings mail = Settings(smtp);
    mail.emailAuditoria = "auditoria@empresa.teste";
    Processar(mail);
    const auto recebidas = PorDestinatario(smtp);
    ASSERT_EQ(recebidas.size(), 1u);
    EXPECT_EQ(recebidas.begin()->first, "frete@transp.teste");
    EXPECT_EQ(Flag("4001"), "2");
}

// The digest of stuck notes goes out once per calendar day.
TEST_P(EmailWorkerTest, DigestOncePerDay) {
    SmtpServer smtp({});
    // A branch-01 note whose complement row has protocol 0 and no dadosnotanfe row; it is the
    // single note the digest counts.
    erp_.Exec(
        "insert into nfsaidacad (NUMORD, FILIAL, TPO, codclie, numped, MODELONF) values (5001, '01', '2.1', "
        "0, "
        "0, '55')");
    erp_.Exec("insert into complementonfsaida (numord, numeroprotocolo) values (5001, 0)");
    EmailSettings mail = Settings(smtp);
    mail.usuarioResponsavel = "responsavel@empresa.teste";

    const struct {
        Clock::time_point agora;
        std::size_t total;  // messages received so far
    } passos[] = {
        {LocalTime(2026, 3, 10, 9), 1}, {LocalTime(2026, 3, 10, 18), 1}, {LocalTime(2026, 3, 11, 8), 2}};
    for (const auto& p : passos) {
        Processar(mail, p.agora);
        EXPECT_EQ(smtp.Messages().size(), p.total);
    }
    const ReceivedMail m = ReadReceivedMail(smtp.Messages().front());
    EXPECT_EQ(m.headers.at("To"), "responsavel@empresa.teste");
    EXPECT_EQ(m.headers.at("Subject"), "Notas Paradas no Gerenciador de Exceções");
    const std::string texto = Texto(m);
    EXPECT_NE(texto.find("Existem notas fiscais eletrônicas paradas no gerenciador de exceções:"),
              std::string::npos);
    EXPECT_NE(texto.find("Nota(s) de Saída"), std::string::npos);
    EXPECT_NE(texto.find("Filial = 01 Quantidade = 1"), std::string::npos);
    EXPECT_TRUE(Anexos(m).empty());
}

// Every test above runs once on SQLite and once on PostgreSQL, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Bancos, EmailWorkerTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace

namespace {

// "," and ";" separate alike, in the order written; blanks around an address
// and empty pieces are dropped.
TEST(SepararEnderecos, SplitsAtCommasAndSemicolonsAlike) {
    // Empty and blank input give no address. Leading, trailing and doubled separators leave no
    // empty entries, and mixed "," and ";" keep the written order.
    const struct {
        std::string texto;
        std::vector<std::string> enderecos;
    } casos[] = {
        {"", {}},
        {"  ", {}},
        {"a@x.teste", {"a@x.teste"}},
        {"a@x.teste; b@x.teste", {"a@x.teste", "b@x.teste"}},
        {"a@x.teste,b@x.teste;c@x.teste", {"a@x.teste", "b@x.teste", "c@x.teste"}},
        {"a@x.teste;b@x.teste,c@x.teste", {"a@x.teste", "b@x.teste", "c@x.teste"}},
        {" a@x.teste , b@x.teste ", {"a@x.teste", "b@x.teste"}},
        {"a@x.teste;;b@x.teste, c@x.teste", {"a@x.teste", "b@x.teste", "c@x.teste"}},
        {";a@x.teste;", {"a@x.teste"}},
    };
    // The input text labels each failing case.
    for (const auto& c : casos) EXPECT_EQ(zunfe::SepararEnderecos(c.texto), c.enderecos) << c.texto;
}

}  // namespace
