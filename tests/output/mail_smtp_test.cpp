// Messages delivered to the test SMTP server (aiosmtpd) in both TLS modes and
// read back with Python's email package.
#include "output/mail_smtp.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/engine_error.h"
#include "fixtures/smtp_server.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"

namespace {

using namespace zunfe;
using namespace zunfe::test;
namespace fs = std::filesystem;

// Sender and recipient shared by the tests: the envelope checks, the refused-recipient reply and
// the Message-ID cases are all built from these two strings.
const std::string kRemetente = "nfe@empresa.teste";
const std::string kDestinatario = "compras@cliente.teste";

// Every byte value, so an encoding that loses any of them shows.
std::string BytesBinarios() {
    // All 256 byte values, followed by a CRLF, a lone LF, a lone CR and a PDF-like tail, so any
    // line-end conversion or 7-bit loss in the attachment encoding makes the byte comparison fail.
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes + "\r\n\n\r%PDF-1.4 fim";
}

// The bool parameter picks the TLS mode: true is implicit TLS and false is STARTTLS. Opcoes and
// Servidor both read GetParam, so the test server and the client always agree on the mode.
class EnviarEmail : public ::testing::TestWithParam<bool> {
  protected:
    SmtpServer::Options Opcoes() const {
        SmtpServer::Options o;
        o.implicitTls = GetParam();
        return o;
    }
    // Client settings for the given test server: it reuses the server's own login and password,
    // sets exactly one of ssl and tls, and points caBundle at the shared test CA so the server
    // certificate verifies.
    ServidorSmtp Servidor(const SmtpServer& smtp) const {
        ServidorSmtp s;
        s.host = "127.0.0.1";
        s.porta = std::to_string(smtp.port());
        s.usuario = smtp.options().login;
        s.senha = smtp.options().password;
        s.ssl = GetParam();
        s.tls = !GetParam();
        s.caBundle = SharedTestPki().caCert.string();
        return s;
    }
    MensagemEmail Mensagem() const {
        MensagemEmail m;
        m.remetente = kRemetente;
        m.destinatario = kDestinatario;
        m.assunto = "NF-e emitida 1234";
        // A line holding only a dot would end the DATA phase if it went out unescaped.
        m.corpo = {"Prezado cliente,", ".", "segue a nota."};
        return m;
    }
    // The one message the server kept.
    ReceivedMail Recebida(const SmtpServer& smtp) const {
        // This throws instead of using ASSERT because gtest's fatal assertions only work in
        // functions returning void. A count other than one fails the calling test through the
        // uncaught exception.
        const auto files = smtp.Messages();
        if (files.size() != 1)
            throw std::runtime_error("expected one message, got " + std::to_string(files.size()));
        return ReadReceivedMail(files.front());
    }
    // "SMTP ERROR: ..." of a failing delivery, "" when it went through.
    std::string Erro(const ServidorSmtp& s, const MensagemEmail& m) const {
        // Only EZuDFeException is turned into text; any other exception escapes and fails the
        // test.
        try {
            EnviarEmailSMTP(s, m);
        } catch (const EZuDFeException& e) {
            return e.what();
        }
        return "";
    }

    // dir_ is declared before the paths because members are initialized in declaration order, and
    // the paths below are built from dir_.
    TempDir dir_;
    const std::string xml_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\">Sí</nfeProc>";
    // The three files share one key-like stem and differ only in suffix, so the filename checks
    // show each attachment keeps its own name.
    const fs::path xmlPath_ = dir_ / "35260311222333000181550010000012341000012345-nfe.xml";
    const fs::path pdfPath_ = dir_ / "35260311222333000181550010000012341000012345-nfe.pdf";
    const fs::path eventoPath_ = dir_ / "35260311222333000181550010000012341000012345-procEventoNFe.xml";
    // Runs before each test, writing the attachments fresh into the temporary directory; xml_
    // holds a non-ASCII character, so the XML bytes also test UTF-8 handling.
    void SetUp() override {
        WriteFile(xmlPath_, xml_);
        WriteFile(pdfPath_, BytesBinarios());
        WriteFile(eventoPath_, "<procEventoNFe/>");
    }
};

TEST_P(EnviarEmail, BodyAndThreeAttachmentsArriveWhole) {
    SmtpServer smtp(Opcoes());
    MensagemEmail m = Mensagem();
    m.arquivoXml = xmlPath_.string();
    m.arquivoPdf = pdfPath_.string();
    m.arquivoExtra = eventoPath_.string();
    EnviarEmailSMTP(Servidor(smtp), m);

    const ReceivedMail mail = Recebida(smtp);
    // Index 1 holds the MAIL FROM options and is not checked; only the addresses at 0 and 2 are
    // compared.
    ASSERT_EQ(mail.envelope.size(), 3u);  // MAIL FROM, its options, one RCPT TO
    EXPECT_EQ(mail.envelope[0], "MAIL FROM:" + kRemetente);
    EXPECT_EQ(mail.envelope[2], "RCPT TO:" + kDestinatario);
    EXPECT_EQ(mail.headers.at("From"), kRemetente);
    EXPECT_EQ(mail.headers.at("To"), kDestinatario);
    EXPECT_EQ(mail.headers.at("Subject"), "NF-e emitida 1234");
    EXPECT_EQ(mail.headers.at("MIME-Version"), "1.0");
    EXPECT_FALSE(mail.headers.at("Date").empty());
    EXPECT_EQ(mail.headers.at("Content-Type"), "multipart/mixed");
    EXPECT_EQ(mail.headers.at("Defects"), "0");
    // One text part and then the attachments, in the order XML, PDF, extra.
    ASSERT_EQ(mail.parts.size(), 4u);
    EXPECT_EQ(mail.parts[0].type, "text/plain");
    // The email package hands text back with LF line ends.
    EXPECT_EQ(mail.parts[0].bytes, "Prezado cliente,\n.\nsegue a nota.\n");
    const struct {
        fs::path file;
        std::string bytes;
    } anexos[] = {{xmlPath_, xml_}, {pdfPath_, BytesBinarios()}, {eventoPath_, "<procEventoNFe/>"}};
    // parts[i + 1] skips the text part at index 0.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(anexos[i].file.filename());
        EXPECT_EQ(mail.parts[i + 1].filename, anexos[i].file.filename().string());
        EXPECT_EQ(mail.parts[i + 1].bytes, anexos[i].bytes);
        EXPECT_EQ(mail.parts[i + 1].defects, 0);
    }
}

TEST_P(EnviarEmail, AttachesOnlyWhatIsGivenAndExists) {
    struct Caso {
        const char* nome;
        bool corpo;
        std::string xml, pdf, extra;
        // An empty body yields no text part, so the first case expects the two file names alone.
        std::vector<std::string> partes;  // file names, "" for the text part
    };
    const std::string xml = xmlPath_.string(), pdf = pdfPath_.string(), ev = eventoPath_.string();
    const std::string semArquivo = (dir_ / "nao-existe.xml").string();
    const Caso casos[] = {
        {"empty body gives the attachments only",
         false,
         xml,
         pdf,
         "",
         {xmlPath_.filename(), pdfPath_.filename()}},
        {"missing XML file and no PDF path", true, semArquivo, "", ev, {"", eventoPath_.filename()}},
        {"no PDF file on disk", true, xml, (dir_ / "nao-existe.pdf").string(), "", {"", xmlPath_.filename()}},
        {"body only", true, "", "", "", {""}},
    };
    // One server receives every case, so its message list grows. recebidas tracks the expected
    // total, and files.back() is the message just sent.
    SmtpServer smtp(Opcoes());
    size_t recebidas = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        MensagemEmail m = Mensagem();
        if (!c.corpo) m.corpo.clear();
        m.arquivoXml = c.xml;
        m.arquivoPdf = c.pdf;
        m.arquivoExtra = c.extra;
        EnviarEmailSMTP(Servidor(smtp), m);
        const auto files = smtp.Messages();
        // A fatal assertion here ends the whole test, because the later cases would read the wrong
        // message.
        ASSERT_EQ(files.size(), ++recebidas);
        const ReceivedMail mail = ReadReceivedMail(files.back());
        std::vector<std::string> nomes;
        for (const auto& p : mail.parts) nomes.push_back(p.filename);
        EXPECT_EQ(nomes, c.partes);
    }
}

TEST_P(EnviarEmail, AccentsInSubjectAndBodyArriveIntact) {
    SmtpServer smtp(Opcoes());
    MensagemEmail m = Mensagem();
    // Long enough to need several encoded words.
    m.assunto = "Nota Fiscal Eletrônica nº 1234 — emissão de São Paulo, ação e coração: açúcar, maçã, pão";
    m.corpo = {"Olá, João!", "Segue a NF-e referente à sua compra de 12/03/2026.", "Atenção: não responda."};
    EnviarEmailSMTP(Servidor(smtp), m);

    const ReceivedMail mail = Recebida(smtp);
    // The subject is encoded over several words when sent; it must decode to exactly the original
    // text.
    EXPECT_EQ(mail.headers.at("Subject"), m.assunto);
    EXPECT_EQ(mail.headers.at("Defects"), "0");
    ASSERT_EQ(mail.parts.size(), 1u);
    EXPECT_EQ(mail.parts[0].bytes,
              "Olá, João!\nSegue a NF-e referente à sua compra de 12/03/2026.\nAtenção: não responda.\n");
}

TEST_P(EnviarEmail, ServerRefusalsGiveTheStepAndTheWholeReply) {
    struct Caso {
        const char* nome;
        SmtpServer::Options opcoes;
        std::string senha;  // empty: the right one
        std::string esperado;
    };
    // Each refusal starts from Opcoes(), so it keeps the TLS mode of the current parameter.
    SmtpServer::Options recusaRcpt = Opcoes(), recusaData = Opcoes(), recusaLogin = Opcoes();
    recusaRcpt.refuseRcpt = kDestinatario;
    recusaData.refuseData = true;
    recusaLogin.refuseLogin = true;
    const Caso casos[] = {
        {"refused recipient", recusaRcpt, "",
         "SMTP ERROR: MailTo:5.1.1\r\n550-5.1.1 <" + kDestinatario +
             ">: caixa postal inexistente\r\n550 5.1.1 Destinatario recusado pelo servidor de teste"},
        {"wrong password", Opcoes(), "senha-errada",
         "SMTP ERROR: Login:5.7.8\r\n535 5.7.8 Authentication credentials invalid"},
        {"refused login", recusaLogin, "",
         "SMTP ERROR: Login:5.7.8\r\n535 5.7.8 Authentication credentials invalid"},
        {"refused DATA", recusaData, "",
         "SMTP ERROR: MailData:5.6.0\r\n554 5.6.0 Mensagem recusada pelo servidor de teste"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SmtpServer smtp(c.opcoes);
        ServidorSmtp s = Servidor(smtp);
        // An empty senha keeps the right password taken from the server options.
        if (!c.senha.empty()) s.senha = c.senha;
        MensagemEmail m = Mensagem();
        m.arquivoXml = xmlPath_.string();
        const std::string erro = Erro(s, m);
        EXPECT_EQ(erro, c.esperado);
        // The password must never appear in the error text, whichever password was sent.
        EXPECT_EQ(erro.find(s.senha), std::string::npos);
        EXPECT_TRUE(smtp.Messages().empty());
    }
}

TEST_P(EnviarEmail, UnknownServerCertificateIsRefusedBeforeTheLogin) {
    SmtpServer smtp(Opcoes());
    ServidorSmtp s = Servidor(smtp);
    s.caBundle.clear();  // the test CA is not among the system's
    const std::string erro = Erro(s, Mensagem());
    // rfind with position 0 is a prefix test. Nothing follows "Login:" because the failure comes
    // from certificate verification, not from an SMTP reply code.
    EXPECT_EQ(erro.rfind("SMTP ERROR: Login:\r\n", 0), 0u) << erro;
    EXPECT_NE(erro.find("certificate"), std::string::npos) << erro;
    EXPECT_EQ(erro.find(s.senha), std::string::npos);
    EXPECT_TRUE(smtp.Messages().empty());
}

// The generated names become test suffixes, as in
// Tls/EnviarEmail.BodyAndThreeAttachmentsArriveWhole/ImplicitTls.
INSTANTIATE_TEST_SUITE_P(Tls, EnviarEmail, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ImplicitTls" : "StartTls"; });

TEST(EnviarEmailSMTP, RecipientTextGoesUnchangedIntoOneRcptTo) {
    // Splitting a list is the callers' job: the server sees one malformed
    // address, not two good ones, and nothing is delivered.
    SmtpServer::Options o;
    // A plain TEST has no GetParam, so the client settings are written out in full here with one
    // fixed TLS setting.
    SmtpServer smtp(o);
    const ServidorSmtp s{"127.0.0.1", std::to_string(smtp.port()),    o.login, o.password, false,
                         true,        SharedTestPki().caCert.string()};
    const MensagemEmail m{kRemetente, "a@cliente.teste,b@cliente.teste", "Assunto", {"corpo"}, "", "", ""};
    try {
        EnviarEmailSMTP(s, m);
        ADD_FAILURE() << "delivered";
    } catch (const EZuDFeException& e) {
        // This reply has no enhanced status code, and the expected step tag carries the basic code
        // 501 in its place.
        EXPECT_STREQ(e.what(),
                     "SMTP ERROR: MailTo:501\r\n501 Syntax: RCPT TO: <address> [SP <mail-parameters>]");
    }
    EXPECT_TRUE(smtp.Messages().empty());
}

// An address that could carry a second address, SMTP parameters or a further
// command is refused before any RCPT TO: the server never sees it.
TEST(EnviarEmailSMTP, AddressesThatWouldChangeTheDialogueAreRefused) {
    SmtpServer::Options o;
    SmtpServer smtp(o);
    const ServidorSmtp s{"127.0.0.1", std::to_string(smtp.port()),    o.login, o.password, false,
                         true,        SharedTestPki().caCert.string()};
    // Errors found before anything is sent have nothing after the step tag, only a CRLF and a
    // fixed message.
    const std::string remetente = "SMTP ERROR: MailFrom:\r\nEndereço do remetente inválido.";
    const std::string destinatario = "SMTP ERROR: MailTo:\r\nEndereço do destinatário inválido.";
    // Each case tries one way out of the angle brackets: an embedded CRLF command, a closing
    // bracket followed by parameters, brackets supplied by the caller, a blank or tab inside the
    // address, and an empty address.
    const struct {
        std::string remetente, destinatario, erro;
    } casos[] = {
        {"a@x.teste\r\nRCPT TO:<b@y.teste>", kDestinatario, remetente},
        {"a@x.teste> SIZE=1", kDestinatario, remetente},
        {kRemetente, "a@x.teste>\r\nDATA", destinatario},
        {kRemetente, "a@x.teste> NOTIFY=SUCCESS", destinatario},
        {kRemetente, "<a@x.teste>", destinatario},
        {kRemetente, "a@x.teste b@y.teste", destinatario},
        {kRemetente, "joao\tsilva@x.teste", destinatario},
        {kRemetente, "", destinatario},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.remetente + " -> " + c.destinatario);
        try {
            EnviarEmailSMTP(s, {c.remetente, c.destinatario, "s", {"corpo"}, "", "", ""});
            ADD_FAILURE() << "no error";
        } catch (const EZuDFeException& e) {
            EXPECT_EQ(e.what(), c.erro);
        }
    }
    // No RCPT TO reached the server in any case, which shows the addresses are refused on the
    // client side.
    EXPECT_EQ(smtp.RcptCommands(), std::vector<std::string>{});
    EXPECT_TRUE(smtp.Messages().empty());
}

// Every message carries one Message-ID of its own, in the sender's domain, that
// Python's email package reads without a defect.
TEST(EnviarEmailSMTP, EachMessageHasItsOwnMessageIdInTheSendersDomain) {
    SmtpServer::Options o;
    SmtpServer smtp(o);
    const ServidorSmtp s{"127.0.0.1", std::to_string(smtp.port()),    o.login, o.password, false,
                         true,        SharedTestPki().caCert.string()};
    const struct {
        // dominio is a regex fragment with escaped dots. The second case expects the domain's
        // mixed case to be kept exactly as written in the sender address.
        std::string remetente, dominio;  // as a pattern
    } casos[] = {{kRemetente, R"(empresa\.teste)"},
                 {"NFe.Filial-2@Matriz.Empresa.teste", R"(Matriz\.Empresa\.teste)"},
                 {kRemetente, R"(empresa\.teste)"}};
    // The first and last cases use the same sender, so the set ends up with one entry per message
    // only if every Message-ID differs.
    std::set<std::string> ids;
    for (const auto& c : casos) EnviarEmailSMTP(s, {c.remetente, kDestinatario, "s", {"corpo"}, "", "", ""});
    const auto files = smtp.Messages();
    ASSERT_EQ(files.size(), std::size(casos));
    for (size_t i = 0; i < files.size(); ++i) {
        const ReceivedMail mail = ReadReceivedMail(files[i]);
        const std::string id = mail.headers.at("Message-ID");
        SCOPED_TRACE(id);
        // Message-ID-Count and Message-ID-Defects come from the reader: exactly one Message-ID
        // header, parsed with no defect.
        EXPECT_EQ(mail.headers.at("Message-ID-Count"), "1");
        EXPECT_EQ(mail.headers.at("Message-ID-Defects"), "0");
        // Thirty-two lowercase hex digits, '@', and the sender's domain, all inside angle
        // brackets.
        EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9a-f]{32}@" + casos[i].dominio + ">")));
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), std::size(casos));
}

}  // namespace
