// The e-mail step of `zunfe --headless` sending several notes' messages at
// once, on a SQLite (WAL) and a PostgreSQL ERP, against the test SMTP server:
// one queue of authorized notes waiting for mail is worked by a service with
// one note at a time and, identical in a database of its own, by a service
// with eight at a time. What arrives is read back with Python's email package,
// the DANFE with pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/settings.h"
#include "db/erp_backend.h"
#include "demo/kit/child_process.h"
#include "fixtures/shell_command.h"
#include "fixtures/sim_settings.h"
#include "fixtures/smtp_server.h"
#include "fixtures/test_pki.h"
#include "nfe/nfe_xml_writer.h"
#include "output/danfe_format.h"
#include "output/danfe_nota.h"

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;

const std::string kAuditoria = "auditoria@empresa.teste";
const std::string kRecusado = "recusa@cliente05.teste";  // the server refuses it at RCPT TO

// A note waiting for mail: its customer's comunicacao rows, the addresses that
// must get its messages (the audit copy aside) and how it ends.
struct NotaFila {
    std::string numord;
    std::vector<std::string> linhas;
    std::vector<std::string> recebem;
    std::string flag = "2";
    std::vector<std::string> codigos{};
};

// Sixteen notes of sixteen customers; some customers keep a second row, some
// a list in one row; one has an address the server refuses, one an address
// that is never handed to the server.
std::vector<NotaFila> Fila() {
    std::vector<NotaFila> fila;
    for (int i = 1; i <= 16; ++i) {
        char dominio[32];
        std::snprintf(dominio, sizeof dominio, "cliente%02d.teste", i);
        const std::string d = dominio;
        NotaFila n{
            .numord = std::to_string(8000 + i), .linhas = {"compras@" + d}, .recebem = {"compras@" + d}};
        if (i % 4 == 0) {
            n.linhas.push_back("fiscal@" + d + "; financeiro@" + d);
            n.recebem.insert(n.recebem.end(), {"fiscal@" + d, "financeiro@" + d});
        }
        if (i == 5 || i == 11) {
            n.linhas.push_back(i == 5 ? kRecusado : "joao silva@" + d);
            n.flag = "6";
            n.codigos = {"E07"};
        }
        fila.push_back(std::move(n));
    }
    return fila;
}

// One service with its own ERP database, folder and SMTP server.
struct Servico {
    fs::path dir;
    std::unique_ptr<ErpDatabase> db;
    std::unique_ptr<SmtpServer> smtp;
    std::map<std::string, std::string> chaves;  // numord -> access key
    int saida = -1;                             // exit code of the run
};

class EmailInFlight : public ::testing::TestWithParam<Backend> {
  protected:
    // The queue in a database of its own, the notes' files in the service's
    // folder, and one cycle of the real program with `envios` in flight.
    Servico Rodar(const std::string& nome, int envios, const std::vector<NotaFila>& fila) {
        Servico s;
        s.dir = pasta / nome;
        s.db = std::make_unique<ErpDatabase>(GetParam());
        if (GetParam() == Backend::Sqlite) s.db->Exec("pragma journal_mode=wal");
        SmtpServer::Options opcoes;
        opcoes.refuseRcpt = kRecusado;
        // With eight in flight nothing gets through until eight sessions are open.
        if (envios > 1) opcoes.holdUntil = envios;
        s.smtp = std::make_unique<SmtpServer>(opcoes);

        s.db->Exec("insert into tpo_r (oid, HIERARQUIANUMERO) values (1, '2.1')");
        s.db->Exec("insert into TPOINTERFERENCIA (rtpo, RTPOINTEGRACAO, valor) values (1, 30413, 'N')");
        for (std::size_t i = 0; i < fila.size(); ++i) {
            const NotaFila& n = fila[i];
            TNFe nfe = NFeSample("venda_normal");
            nfe.Ide.nNF = std::stoi(n.numord);
            nfe.Dest.xNome = "CLIENTE " + n.numord;
            nfe = Autorizada(nfe);
            const std::string chave = ChaveDaNota(nfe);
            s.chaves[n.numord] = chave;
            TNFeXmlWriter writer(nfe);
            writer.GerarXml();
            fs::create_directories(s.dir / "nfe" / "202603");
            WriteFile(s.dir / "nfe" / "202603" / (chave + "-nfe.xml"), writer.GetXml());

            const std::string codclie = std::to_string(500 + i);
            // Distinct emission times: the step takes the newest first.
            const std::string demi = "2026-03-10 14:" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            s.db->Exec("insert into dadosnotanfe (numord, nnf, demi, tpnf, femail) values (" + n.numord +
                       ", " + n.numord + ", '" + demi + ":00', 1, 1)");
            s.db->Exec(
                "insert into complementonfsaida (numord, numeroprotocolo, numeroprotocolocancelamento, "
                "chavedeacessonfe, entradaautomatica) values (" +
                n.numord + ", 135260001234567, 0, '" + chave + "', 0)");
            s.db->Exec("insert into nfsaidacad (NUMORD, FILIAL, TPO, codclie, numped, MODELONF) values (" +
                       n.numord + ", '01', '2.1', " + codclie + ", 0, '55')");
            for (const std::string& linha : n.linhas)
                s.db->Exec("insert into comunicacao (valor, ritem, rtipo) values ('" + linha + "', " +
                           codclie + ", 32979)");
        }

        for (const char* d : {"ws", "pdf", "eventos", "inu"}) fs::create_directories(s.dir / d);
        fs::create_directory_symlink(fs::path(ZUNFE_BIN_DIR) / "Schemas", s.dir / "Schemas");
        // The mail step never reaches the SEFAZ: no endpoint file.
        ServiceSettings c = SimulatorSettings({}, s.dir);
        c.tipoBd = s.db->settings.tipoBd;
        c.nomeBd = s.db->settings.nomeBd;
        c.connectionString = s.db->settings.connectionString;
        c.filial = "01";
        c.enviosSimultaneos = envios;
        c.localPdf = (s.dir / "pdf").string();
        c.localCan = (s.dir / "eventos").string();
        c.localInu = (s.dir / "inu").string();
        c.hostSmtp = "127.0.0.1";
        c.portaSmtp = std::to_string(s.smtp->port());
        c.usuarioSmtp = "nfe@empresa.teste";
        c.usuario2Smtp = s.smtp->options().login;
        c.senhaSmtp = s.smtp->options().password;
        c.tlsEmail = true;
        c.emailAuditoria = kAuditoria;
        c.assuntoEmail = "NF-e emitida";
        c.mensagem = {"Prezado cliente,", "segue a NF-e."};
        ValidateSettingsForSave(c);
        SaveSettings(s.dir / "ZUNFe.ini", c);

        // fontconfig keeps its caches for the life of the process.
        WriteFile(pasta / "lsan.supp", "leak:libfontconfig.so\n");
        demo::ChildProcess zunfe({.argv = {std::string(ZUNFE_BIN_DIR) + "/zunfe", "--headless", "--config",
                                           (s.dir / "ZUNFe.ini").string(), "--cycles", "1"},
                                  .env = {"LSAN_OPTIONS=suppressions=" + (pasta / "lsan.supp").string()},
                                  .output = s.dir / "saida.txt"});
        s.saida = zunfe.Wait();
        return s;
    }

    // The service's folder in a text, as "{}": the two runs differ only there.
    static std::string SemPasta(std::string texto, const Servico& s) {
        const std::string dir = s.dir.string();
        for (std::size_t at; (at = texto.find(dir)) != std::string::npos;)
            texto.replace(at, dir.size(), "{}");
        return texto;
    }
    // The note's history lines in the order written (PostgreSQL keeps no order: sorted there).
    std::vector<std::string> Historico(const Servico& s, const std::string& n) {
        const std::string order = GetParam() == Backend::Sqlite ? " order by rowid" : "";
        std::vector<std::string> linhas =
            s.db->Column("select historico from historiconfe where numord = " + n + order);
        for (std::string& l : linhas) l = SemPasta(l, s);
        if (GetParam() != Backend::Sqlite) std::sort(linhas.begin(), linhas.end());
        return linhas;
    }
    static std::vector<std::string> Inconsistencias(const Servico& s, const std::string& n) {
        std::vector<std::string> linhas =
            s.db->Column("select codmensagem || ' ' || descricao from inconsistencianfe where numord = " + n);
        for (std::string& l : linhas) l = SemPasta(l, s);
        std::sort(linhas.begin(), linhas.end());
        return linhas;
    }
    static std::vector<std::string> Codigos(const Servico& s, const std::string& n) {
        std::vector<std::string> codigos =
            s.db->Column("select codmensagem from inconsistencianfe where numord = " + n);
        std::sort(codigos.begin(), codigos.end());
        return codigos;
    }
    // The lines of the e-mail pane (the program's standard output) and of the
    // e-mail log file, time stamps and folder masked, as one multiset.
    static std::multiset<std::string> LinhasEmail(const Servico& s) {
        static const std::regex stamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
        std::multiset<std::string> linhas;
        const auto juntar = [&](const std::string& texto, const std::string& prefixo) {
            std::istringstream in(texto);
            for (std::string l; std::getline(in, l);) {
                if (!l.empty() && l.back() == '\r') l.pop_back();
                if (l.starts_with(prefixo)) linhas.insert(std::regex_replace(SemPasta(l, s), stamp, "{t}"));
            }
        };
        juntar(ReadFile(s.dir / "saida.txt"), "Email: ");
        juntar(ReadFile(s.dir / "ZUNFeEmail.txt"), "");
        return linhas;
    }

    TempDir pasta;
};

// The same queue mailed one note at a time and eight at a time: with eight,
// the server saw eight sessions open at once; every message carries the XML
// and DANFE of the note whose address it went to, each address got its note's
// message once, and every note ends with the flag, codes, history and log
// lines it has when mailed alone.
TEST_P(EmailInFlight, EachNoteReachesItsOwnAddressesWithItsOwnFiles) {
    const std::vector<NotaFila> fila = Fila();
    const Servico um = Rodar("um", 1, fila);
    const Servico oito = Rodar("oito", 8, fila);
    ASSERT_EQ(um.saida, 0) << ReadFile(um.dir / "saida.txt");
    ASSERT_EQ(oito.saida, 0) << ReadFile(oito.dir / "saida.txt");

    // Out together: no message went through before eight sessions were open.
    EXPECT_GE(oito.smtp->PeakSessions(), 8);

    for (const NotaFila& n : fila) {
        SCOPED_TRACE("numord " + n.numord);
        for (const Servico* s : {&um, &oito}) {
            EXPECT_EQ(s->db->Scalar("select femail from dadosnotanfe where numord = " + n.numord), n.flag);
            EXPECT_EQ(Codigos(*s, n.numord), n.codigos);
        }
        EXPECT_EQ(Inconsistencias(oito, n.numord), Inconsistencias(um, n.numord));
        EXPECT_EQ(Historico(oito, n.numord), Historico(um, n.numord));
    }

    // Whose note each message carries, told by its attachments alone.
    std::map<std::string, std::string> notaDaChave;
    for (const auto& [numord, chave] : oito.chaves) notaDaChave[chave] = numord;
    std::multiset<std::pair<std::string, std::string>> recebidas;  // (numord, To)
    std::set<std::string> ids;
    const std::vector<fs::path> mensagens = oito.smtp->Messages();
    for (const fs::path& arquivo : mensagens) {
        const ReceivedMail m = ReadReceivedMail(arquivo);
        const std::string to = m.headers.at("To");
        SCOPED_TRACE(arquivo.filename().string() + " to " + to);
        ids.insert(m.headers.at("Message-ID"));
        ASSERT_EQ(m.parts.size(), 3u);
        const std::string xmlNome = m.parts[1].filename;
        ASSERT_TRUE(xmlNome.ends_with("-nfe.xml")) << xmlNome;
        const std::string chave = xmlNome.substr(0, xmlNome.size() - 8);
        ASSERT_EQ(notaDaChave.count(chave), 1u) << xmlNome;
        const std::string numord = notaDaChave.at(chave);
        recebidas.insert({numord, to});

        EXPECT_EQ(m.headers.at("Subject"), "NF-e emitida " + numord);
        EXPECT_EQ(m.parts[1].bytes, ReadFile(oito.dir / "nfe" / "202603" / xmlNome));
        EXPECT_EQ(m.parts[2].filename, chave + "-nfe.pdf");
        // The DANFE shows this note's key and no other's.
        const fs::path pdf = pasta / "anexo.pdf";
        WriteFile(pdf, m.parts[2].bytes);
        const CommandOutput texto = RunCommand("pdftotext -q " + Quoted(pdf) + " -");
        ASSERT_EQ(texto.status, 0) << texto.text;
        std::string digitos;
        for (char c : texto.text)
            if (c >= '0' && c <= '9') digitos += c;
        for (const auto& [outra, n] : notaDaChave)
            EXPECT_EQ(digitos.find(outra) != std::string::npos, outra == chave) << "key of " << n;
    }
    EXPECT_EQ(ids.size(), mensagens.size());  // a Message-ID of its own per message

    std::multiset<std::pair<std::string, std::string>> esperadas;
    std::multiset<std::string> rcpt;
    for (const NotaFila& n : fila) {
        for (const std::string& e : n.recebem) {
            esperadas.insert({n.numord, e});
            rcpt.insert("TO:<" + e + ">");
        }
        esperadas.insert({n.numord, kAuditoria});
        rcpt.insert("TO:<" + kAuditoria + ">");
    }
    rcpt.insert("TO:<" + kRecusado + ">");
    EXPECT_EQ(recebidas, esperadas);
    // Only whole, plain addresses reached the server, each once.
    const std::vector<std::string> comandos = oito.smtp->RcptCommands();
    EXPECT_EQ(std::multiset<std::string>(comandos.begin(), comandos.end()), rcpt);

    // Whole lines: each one the single-note run wrote too, as often.
    const std::multiset<std::string> linhasUm = LinhasEmail(um), linhasOito = LinhasEmail(oito);
    EXPECT_FALSE(linhasUm.empty());
    std::vector<std::string> soUm, soOito;
    std::set_difference(linhasUm.begin(), linhasUm.end(), linhasOito.begin(), linhasOito.end(),
                        std::back_inserter(soUm));
    std::set_difference(linhasOito.begin(), linhasOito.end(), linhasUm.begin(), linhasUm.end(),
                        std::back_inserter(soOito));
    EXPECT_EQ(soOito, std::vector<std::string>{});
    EXPECT_EQ(soUm, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Erp, EmailInFlight, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
