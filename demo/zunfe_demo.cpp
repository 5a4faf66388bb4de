// zunfe-demo: the whole road of an invoice on one machine. It plays the ERP
// (queues invoices, asks for a cancellation and an inutilização, files a
// correction letter, puts a branch in EPEC and back), starts the
// SEFAZ simulator and an SMTP server, runs `zunfe --headless` one cycle at a
// time until the queue is empty, and shows what became of every request.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/rand.h>

#include "demo/kit/erp_invoices.h"
#include "demo/site/demo_site.h"

namespace zunfe::demo {
namespace {

// What the ERP asked for, and what it must read back at the end.
enum class Pedido { Envio, Cancelamento, Inutilizacao, CartaCorrecao, FimContingencia };

// One ERP request and the result the demo checks at the end. A single order number can appear in
// several cases: the cancellation and the letter reuse an order that was sent, and the EPEC order
// appears twice.
struct DemoCase {
    std::string numord;
    std::string filial;
    Pedido pedido = Pedido::Envio;
    ErpInvoiceKind kind = ErpInvoiceKind::VendaIcms;
    std::string what;          // shown in the summary
    int ciclo = 1;             // the ERP queues it before this cycle
    std::string expected;      // final situacaonfe
    std::string expectedCode;  // inconsistency code of a refusal
    std::string dataEmissao;   // empty: now
    bool epec = false;         // issued while its branch is in EPEC
};

// Outgoing notes mail the customer; incoming ones (imports) do not.
bool Incoming(const DemoCase& c) {
    // Only sends of imports count as incoming. A cancellation of an import would still read the
    // outgoing table.
    return c.pedido == Pedido::Envio && c.kind == ErpInvoiceKind::Importacao;
}

struct Customer {
    int code;
    const char* email;
};

// Every kind not listed falls to customer 101, so several kinds share one customer and one
// address.
Customer CustomerOf(ErpInvoiceKind kind) {
    switch (kind) {
        case ErpInvoiceKind::Ipi:
            return {102, "fiscal@carioca.com.br"};
        case ErpInvoiceKind::Devolucao:
            return {103, "nfe@fornecedorapaulista.com.br"};
        case ErpInvoiceKind::Exportacao:
            return {104, "compras@rioplatense.com.ar"};
        case ErpInvoiceKind::VariosPagamentos:
            return {105, "maria.santos@example.com"};
        default:
            return {101, "compras@clienteexemplo.com.br"};
    }
}

// Formats as "YYYY-MM-DD HH:MM:SS" in the process's local zone, which main sets to São Paulo
// before anything runs.
std::string LocalStamp(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Sends rotate over these three branches by index: order 1001 goes to 01, 1002 to 02, 1003 to 03,
// 1004 to 01 again.
constexpr const char* kBranches[] = {"01", "02", "03"};
// Numbers 1900 and 1950 stay clear of the send orders, which start at 1001 and stay below them for
// any --sends up to 899.
constexpr const char* kNumordInutilizado = "1900";
// Branch 04 starts in EPEC contingency; its one note waits for it to come back.
constexpr const char* kBranchEpec = "04";
constexpr const char* kNumordEpec = "1950";
// The same OID keys both the CARTACORRECAO row and its ITEM row, and Read and the final check look
// it up again.
constexpr const char* kOidCarta = "8";
// What a correction letter reads as in the summary (CARTACORRECAO.RSITUACAO).
constexpr const char* kCartaRegistrada = "35914";

// The demo's requests: `sends` invoices of every kind over three branches in
// three batches, the last one dated too long ago (refused by the authority), a
// cancellation of the first note, authorized in the first cycle, and an
// inutilização of a number no order uses, a correction letter of a note
// authorized in the first cycle, and a note of the branch in EPEC that is
// transmitted once the branch is back to normal.
std::vector<DemoCase> DemoCases(int sends) {
    std::vector<DemoCase> cases;
    // Kinds rotate by index the same way branches do, so each kind is issued once any --sends
    // reaches the kind count.
    const int kinds = static_cast<int>(std::size(kAllErpInvoiceKinds));
    for (int i = 0; i < sends; ++i) {
        DemoCase c;
        c.numord = std::to_string(1001 + i);
        c.filial = kBranches[i % 3];
        c.kind = kAllErpInvoiceKinds[i % kinds];
        c.what = std::string(ErpInvoiceKindName(c.kind));
        // Integer division splits the sends into three batches. With 57: i 0–18 in cycle 1, 19–37
        // in 2, 38–56 in 3. With the minimum 4: i 0 and 1 in cycle 1, 2 in cycle 2, 3 in cycle 3.
        c.ciclo = 1 + i * 3 / sends;
        c.expected = "6";
        // The last send is overridden to a VendaIcms dated 40 days back and is expected refused
        // with code 228. This replaces whatever kind the rotation gave it.
        if (i == sends - 1) {
            c.kind = ErpInvoiceKind::VendaIcms;
            c.what = "VendaIcms dated 40 days ago";
            c.dataEmissao = LocalStamp(std::chrono::system_clock::now() - std::chrono::hours(24 * 40));
            c.expected = "B";
            c.expectedCode = "228";
        }
        // The first note is expected to end cancelled, not authorized, because the cancellation
        // below targets it in cycle 2.
        if (i == 0) c.expected = "8";
        cases.push_back(c);
    }
    // A copy of the first send keeps its order number and branch, so the cancellation finds the
    // note the ERP already has.
    DemoCase cancel = cases.front();
    cancel.pedido = Pedido::Cancelamento;
    cancel.ciclo = 2;
    cancel.what = "cancellation of " + std::string(ErpInvoiceKindName(cancel.kind));
    DemoCase inut;
    inut.numord = kNumordInutilizado;
    inut.filial = "02";
    inut.pedido = Pedido::Inutilizacao;
    inut.what = "inutilização of number " + std::string(kNumordInutilizado);
    inut.ciclo = 1;
    inut.expected = "7";
    // The second note: outgoing (the letter mails its customer) and authorized in cycle 1.
    DemoCase carta = cases.at(1);
    carta.pedido = Pedido::CartaCorrecao;
    carta.ciclo = 2;
    carta.what = "correction letter of " + std::string(ErpInvoiceKindName(carta.kind));
    carta.expected = kCartaRegistrada;
    DemoCase epec;
    epec.numord = kNumordEpec;
    epec.filial = kBranchEpec;
    epec.kind = ErpInvoiceKind::VendaIcms;
    epec.what = "VendaIcms issued in EPEC";
    epec.ciclo = 1;
    epec.expected = "9";
    epec.epec = true;
    // Same order and branch as the EPEC send. Its own expected value is the same "9", since Read
    // reports that one order's state for both rows.
    DemoCase normal = epec;
    normal.pedido = Pedido::FimContingencia;
    normal.ciclo = 2;
    normal.what = "branch back to normal, queued again";
    cases.push_back(cancel);
    cases.push_back(inut);
    cases.push_back(carta);
    cases.push_back(epec);
    cases.push_back(normal);
    return cases;
}

// ---- the ERP's side ------------------------------------------------------------

void PrepareErp(ErpFile& erp) {
    // Branch oids 1 to 4 match the filial codes, and the mode row for branch oid 4 is item 1,
    // stamped thirty minutes ago. Queue's FimContingencia adds item 2 for the same branch.
    erp.Exec("insert into filialcad (oid, filial) values (1, '01'), (2, '02'), (3, '03'), (4, '04')");
    erp.Exec(
        "insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao, xjust, dhcont) values (4, 1, 37499, "
        "'SEFAZ SP sem resposta desde a abertura da filial', '" +
        LocalStamp(std::chrono::system_clock::now() - std::chrono::minutes(30)) + "')");
    // The operation type that e-mails its notes, and the customers' addresses.
    erp.Exec("insert into tpo_r (oid, HIERARQUIANUMERO) values (1, '2.1')");
    erp.Exec("insert into TPOINTERFERENCIA (rtpo, RTPOINTEGRACAO, valor) values (1, 30413, 'N')");
    for (ErpInvoiceKind kind : kAllErpInvoiceKinds) {
        const Customer c = CustomerOf(kind);
        // Kinds share customers, so the count check keeps one address row per customer code
        // instead of one per kind.
        if (erp.Count("select count(*) from comunicacao where ritem = " + std::to_string(c.code)) == 0)
            erp.Exec("insert into comunicacao (valor, ritem, rtipo) values ('" + std::string(c.email) +
                     "', " + std::to_string(c.code) + ", 32979)");
    }
}

// Each request is written as one transaction, so the service never sees an order half queued.
void Queue(ErpFile& erp, const DemoCase& c) {
    std::string sql = "BEGIN;\n";
    switch (c.pedido) {
        case Pedido::Envio: {
            ErpInvoiceOptions options;
            options.filial = c.filial;
            options.dataEmissao = c.dataEmissao;
            for (const std::string& s : ErpInvoiceStatements(c.kind, c.numord, options)) sql += s + ";\n";
            // Imports are not given an outgoing-note row, since only outgoing notes are mailed.
            if (!Incoming(c))
                // The note number is the order number (the mail of a correction letter names it).
                sql +=
                    "insert into nfsaidacad (NUMORD, FILIAL, TPO, codclie, numped, MODELONF, NUMNOTA) "
                    "values (" +
                    c.numord + ", '" + c.filial + "', '2.1', " + std::to_string(CustomerOf(c.kind).code) +
                    ", 0, '55', '" + c.numord + "');\n";
            break;
        }
        case Pedido::Cancelamento:
            sql +=
                "update complementonfsaida set justificativa = 'Pedido em duplicidade, cancelado a pedido do "
                "cliente' where numord = " +
                c.numord + ";\n";
            // A cancellation reuses the existing order. It only sets the justification on the
            // order's row and adds a queue entry for it.
            sql += "insert into filanfe (numord, tiponfe, situacaonfe, filial) values (" + c.numord +
                   ", 'S', '4', '" + c.filial + "');\n";
            break;
        case Pedido::Inutilizacao:
            sql += "insert into complementonfsaida (numord) values (" + c.numord + ");\n";
            sql +=
                "insert into dadosnotanfe (numord, cnpj, demi, mod, serie, nnf, justificativainutilizacao, "
                "tpnf, "
                "femail, emitirgnre) values (" +
                c.numord + ", '11222333000181', '" + LocalStamp(std::chrono::system_clock::now()) +
                "', 55, 1, " + c.numord + ", 'Numeracao pulada por falha no sistema do ERP', 1, 2, 0);\n";
            sql += "insert into filanfe (numord, tiponfe, situacaonfe, filial) values (" + c.numord +
                   ", 'S', '3', '" + c.filial + "');\n";
            break;
        case Pedido::CartaCorrecao: {
            // The access key is read from the note at queue time; a note not yet authorized would
            // leave the letter with an empty key.
            const std::string chave =
                erp.Scalar("select chavedeacessonfe from complementonfsaida where numord = " + c.numord);
            sql += std::string(
                       "insert into CARTACORRECAO (OID, CORRECAO, CHAVENFE, TWNUMORDNFS, NOME, RSITUACAO, "
                       "EMAIL) values (") +
                   kOidCarta +
                   ", 'Onde se le transportadora Rapido Sul, leia-se transportadora Expresso Norte', '" +
                   chave + "', " + c.numord + ", 'Carta de correcao do pedido " + c.numord +
                   "', 35911, 0);\n";
            sql += std::string("insert into ITEM (OID) values (") + kOidCarta + ");\n";
            break;
        }
        case Pedido::FimContingencia:
            // A newer row (higher item) of branch 04 (filialcad.oid 4) sets it back to normal.
            sql +=
                "insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao, xjust, dhcont) values (4, 2, "
                "33963, null, null);\n";
            sql += "insert into filanfe (numord, tiponfe, situacaonfe, filial) values (" + c.numord +
                   ", 'S', '1', '" + c.filial + "');\n";
            break;
    }
    // COMMIT is appended here, so each case above only adds statements after the opening BEGIN.
    erp.Exec(sql + "COMMIT;");
}

std::string Complemento(const DemoCase& c) {
    return Incoming(c) ? "complementonfentra" : "complementonfsaida";
}

struct Outcome {
    std::string state, key, protocol, code;
};

// Letters are read from CARTACORRECAO, with RSITUACAO as the state and PROTOCOLO as the protocol.
// Every other request is read from the order's complement table.
Outcome Read(ErpFile& erp, const DemoCase& c) {
    Outcome o;
    if (c.pedido == Pedido::CartaCorrecao) {
        const auto row = erp.Rows("select RSITUACAO, CHAVENFE, PROTOCOLO from CARTACORRECAO where OID = " +
                                  std::string(kOidCarta));
        if (!row.empty()) o = {row[0][0], row[0][1], row[0][2], ""};
        return o;
    }
    const auto row = erp.Rows(
        "select situacaonfe, chavedeacessonfe, numeroprotocolo, numeroprotocolocancelamento, "
        "numeroprotocoloinutilizacao from " +
        Complemento(c) + " where numord = " + c.numord);
    if (!row.empty()) {
        o.state = row[0][0];
        o.key = row[0][1];
        // The protocol column follows the request: the cancellation protocol for a cancellation,
        // the inutilização protocol for an inutilização, and the authorization protocol otherwise.
        o.protocol = c.pedido == Pedido::Cancelamento   ? row[0][3]
                     : c.pedido == Pedido::Inutilizacao ? row[0][4]
                                                        : row[0][2];
    }
    // An inutilização, and any order with no complement row or an empty state, takes the latest
    // state the service wrote to filaretornonfe.
    if (c.pedido == Pedido::Inutilizacao || o.state.empty())
        o.state = erp.Scalar("select situacaonfe from filaretornonfe where numord = " + c.numord +
                             " order by rowid desc limit 1");
    // Only the most recent inconsistency code is kept, e.g. the 228 of the back-dated note. It is
    // "" when there is none.
    o.code = erp.Scalar("select codmensagem from inconsistencianfe where numord = " + c.numord +
                        " order by rowid desc limit 1");
    return o;
}

// Left-aligned in `width` characters of UTF-8 text.
std::string Cell(const std::string& text, std::size_t width) {
    std::size_t chars = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so "inutilização" counts as 12
    // characters although it takes 14 bytes.
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    // Text as wide as the cell or wider still gets one space, so columns never run together.
    return text + std::string(width > chars ? width - chars : 1, ' ');
}

std::string StateName(const std::string& s) {
    static const std::map<std::string, std::string> names = {{"1", "waiting"},
                                                             {"2", "sent"},
                                                             {"6", "authorized"},
                                                             {"7", "voided"},
                                                             {"8", "cancelled"},
                                                             {"9", "authorized after contingency"},
                                                             {"A", "communication failure"},
                                                             {"B", "rejected"},
                                                             {"H", "closed, queue again"},
                                                             {"35911", "letter pending"},
                                                             {"35912", "letter not sent"},
                                                             {"35914", "letter registered"},
                                                             {"35915", "letter rejected"}};
    const auto it = names.find(s);
    // The raw code stays in front of the name, e.g. "6 authorized". An unknown code shows as "X
    // ?".
    return s + " " + (it == names.end() ? "?" : it->second);
}

// ---- the run ----------------------------------------------------------------------

struct Options {
    fs::path run = "demo/run";
    bool keep = false;
    int sends = 57;
    fs::path programs;  // empty: beside this program
};

// 256 is a multiple of 32, so `b % 32` picks each of the 32 characters with equal odds. The result
// is "Smtp-" and 9 characters, 14 in all.
std::string RandomPassword() {
    unsigned char raw[9];
    if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("RAND_bytes failed");
    std::string out = "Smtp-";
    for (unsigned char b : raw) out += "0123456789abcdefghijklmnopqrstuv"[b % 32];
    return out;
}

void Usage(std::ostream& out) {
    out << "usage: zunfe-demo [--run DIR] [--sends N] [--keep] [--programs DIR]\n"
           "  --run DIR   folder of the run, made afresh (default demo/run)\n"
           "  --sends N   invoices the demo ERP queues (default 57, at least 4)\n"
           "  --keep      leave the simulator and the SMTP server running at the end\n"
           "  --programs DIR  folder of zunfe, zunfe-sefaz-sim, Schemas and MunIBGE (default: beside\n"
           "              this program; /usr/lib/zunfe runs the installed package)\n";
}

// One pass: prepare the site, seed the ERP, start both helpers, write settings, run service cycles
// until idle, then check each case and list the files produced. Returns 1 when any case fails or
// the queue never empties.
int Run(const Options& options) {
    Programs programs = Programs::BesideThisProgram();
    // --programs replaces only the binary folder; the schema script and the SMTP script still come
    // from the source tree.
    if (!options.programs.empty()) programs.binDir = options.programs;
    // Made absolute so the paths written into the settings file and passed to the children do not
    // depend on their working directory.
    const SiteLayout site{fs::absolute(options.run)};
    std::cout << "== ZUNFe demo in " << site.folder.string() << "\n";
    const TestPki pki = PrepareSite(site, programs);
    std::cout << "Test PKI (root CA, company certificate for CNPJ " << pki.cnpj
              << " as a PFX): " << site.Pki().string() << "\n";

    // A second connection, opened after PrepareSite has closed its own. It stays open while the
    // service runs, which the busy timeout and WAL allow.
    ErpFile erp(site.Erp());
    PrepareErp(erp);
    const std::vector<DemoCase> cases = DemoCases(options.sends);

    SiteService sim = StartSimulator(site, programs, pki, options.keep);
    std::cout << "SEFAZ simulator (SP, homologation, mutual TLS): https://127.0.0.1:" << sim.port << "\n";
    const std::string smtpPassword = RandomPassword();
    SiteService smtp = StartSmtp(site, programs, pki, smtpPassword, options.keep);
    std::cout << "SMTP server (STARTTLS, AUTH): 127.0.0.1:" << smtp.port << ", mails kept in "
              << site.Mail().string() << "\n";
    SiteSettings settings;
    // All four branches are served, including 04, which starts in EPEC.
    settings.filial = "01,02,03,04";
    settings.smtpPort = smtp.port;
    settings.smtpPassword = smtpPassword;
    WriteSettings(site, pki, settings);
    std::cout << "Settings file (passwords encrypted, key in ZUNFe.key): " << site.Ini().string() << "\n";
    std::cout << "ERP database (SQLite, WAL): " << site.Erp().string() << "\n";
    std::cout << "Notes in flight at once ([Geral] EnviosSimultaneos): " << settings.enviosSimultaneos
              << "\n\n";

    // lastBatch is the highest cycle any case is queued in. The loop allows five cycles beyond it
    // for receipts, events and mails to settle.
    int lastBatch = 0;
    for (const DemoCase& c : cases) lastBatch = std::max(lastBatch, c.ciclo);
    // The EPEC note's DANFE is rendered again once it is authorized; a copy
    // keeps the one issued in contingency.
    fs::path danfeEpec;
    bool idle = false;
    int ciclo = 0;
    for (ciclo = 1; ciclo <= lastBatch + 5 && !idle; ++ciclo) {
        std::map<Pedido, int> queued;
        for (const DemoCase& c : cases)
            if (c.ciclo == ciclo) {
                Queue(erp, c);
                ++queued[c.pedido];
            }
        // Counted after this cycle's requests are queued, so the printed "queue a -> b" shows what
        // one service cycle cleared.
        const long long waiting = erp.Count("select count(*) from filanfe");
        const auto start = std::chrono::steady_clock::now();
        // Runs exactly one headless cycle and waits for it, so every ERP read below sees that
        // cycle's finished work.
        ChildProcess zunfe({.argv = {programs.Zunfe().string(), "--headless", "--config", site.Ini().string(),
                                     "--cycles", "1"},
                            .env = {},
                            .output = site.ZunfeOutput(),
                            .ownSession = false});
        const int rc = zunfe.Wait();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A failing service run stops the demo at once; its output file holds the reason.
        if (rc != 0) {
            std::cerr << "zunfe --headless ended with " << rc << ": see " << site.ZunfeOutput().string()
                      << "\n";
            return 1;
        }
        const long long left = erp.Count("select count(*) from filanfe");
        // Mail is still owed for authorized notes whose femail is 1 or 8 and for registered
        // letters whose EMAIL flag is still 0. Either keeps the loop going.
        const long long mailPending =
            erp.Count(
                "select count(*) from dadosnotanfe d join complementonfsaida c on c.numord = d.numord "
                "where d.femail in (1, 8) and c.numeroprotocolo <> 0") +
            erp.Count("select count(*) from CARTACORRECAO where RSITUACAO = 35914 and EMAIL = 0");
        const long long lettersPending =
            erp.Count("select count(*) from CARTACORRECAO where RSITUACAO = 35911");
        std::map<std::string, int> states;
        // Only sends queued so far are tallied, so later batches do not show up as empty states.
        for (const DemoCase& c : cases)
            if (c.ciclo <= ciclo && c.pedido == Pedido::Envio) ++states[Read(erp, c).state];
        std::ostringstream line;
        line << "cycle " << ciclo << std::fixed << std::setprecision(1) << " (" << seconds
             << " s): ERP queued " << queued[Pedido::Envio] << " sends, " << queued[Pedido::Cancelamento]
             << " cancellations, " << queued[Pedido::Inutilizacao] << " inutilizações, "
             << queued[Pedido::CartaCorrecao] << " correction letters, " << queued[Pedido::FimContingencia]
             << " notes queued again after contingency | queue " << waiting << " -> " << left
             << " | notes: " << states["6"] << " authorized, " << states["B"] << " rejected, " << states["8"]
             << " cancelled, " << states["9"]
             << " authorized after contingency | correction letters registered "
             << erp.Count("select count(*) from CARTACORRECAO where RSITUACAO = 35914")
             << " | mails received " << FilesEndingWith(site.Mail(), ".eml").size();
        std::cout << line.str() << std::endl;
        for (const DemoCase& c : cases) {
            // Only the EPEC send, and only right after the cycle that queued it.
            if (!c.epec || c.pedido != Pedido::Envio || c.ciclo != ciclo) continue;
            const auto row = erp.Rows(
                "select c.situacaonfe, c.chavedeacessonfe, c.recibodpec, d.tpemis from complementonfsaida c "
                "join dadosnotanfe d on d.numord = c.numord where c.numord = " +
                c.numord);
            // The note must read authorized with an EPEC receipt and tpEmis 4 before its
            // contingency DANFE is copied. Otherwise nothing is copied and the final check fails.
            if (row.empty() || row[0][0] != "6" || row[0][2].empty() || row[0][3] != "4") continue;
            const auto pdf = FilesEndingWith(site.Pdf(), row[0][1] + "-nfe.pdf");
            if (pdf.empty()) continue;
            // The copy goes outside pdf, because the DANFE under pdf is rendered again once the
            // note is transmitted after the branch returns to normal.
            danfeEpec = site.folder / "epec" / (row[0][1] + "-nfe-epec.pdf");
            fs::create_directories(danfeEpec.parent_path());
            fs::copy_file(pdf.front(), danfeEpec, fs::copy_options::overwrite_existing);
            std::cout << "  order " << c.numord << " (branch " << c.filial
                      << ", in EPEC) issued with tpEmis 4, EPEC receipt " << row[0][2]
                      << "; its DANFE: " << danfeEpec.string() << std::endl;
        }
        // Idle only after the last batch is queued and nothing is left in the queue, unsent in
        // mail or pending as a letter. This ends the loop early.
        idle = ciclo >= lastBatch && left == 0 && mailPending == 0 && lettersPending == 0;
    }

    std::cout << "\n"
              << Cell("order", 7) << Cell("branch", 7) << Cell("request", 38) << Cell("final state", 32)
              << Cell("access key", 46) << "protocol\n";
    int wrong = 0;
    for (const DemoCase& c : cases) {
        const Outcome o = Read(erp, c);
        std::string state = StateName(o.state);
        // A code is shown only next to states that are not authorized, cancelled or voided, since
        // older codes may remain on notes that later succeeded.
        if (!o.code.empty() && o.state != "6" && o.state != "8" && o.state != "7")
            state += " (" + o.code + ")";
        // A case passes on its state and, when one is expected, on its refusal code. The checks
        // below then add file and flag requirements by request type.
        bool ok = o.state == c.expected && (c.expectedCode.empty() || o.code == c.expectedCode);
        // An authorized note is on disk with its protocol and as a DANFE.
        if (ok && c.pedido == Pedido::Envio && (c.expected == "6" || c.expected == "9"))
            ok = !FilesEndingWith(site.Nfe(), o.key + "-nfe.xml").empty() &&
                 !FilesEndingWith(site.Pdf(), o.key + "-nfe.pdf").empty();
        // The EPEC note was issued in contingency before it was transmitted.
        if (ok && c.epec && c.pedido == Pedido::Envio)
            ok = !danfeEpec.empty() &&
                 !FilesEndingWith(site.Eventos(), "110140" + o.key + "01-procEventoNFe.xml").empty();
        // A registered letter has its sequence number, its event file and its mail.
        if (ok && c.pedido == Pedido::CartaCorrecao)
            ok = !o.protocol.empty() &&
                 erp.Scalar(std::string("select CODIGO from ITEM where OID = ") + kOidCarta) == "1" &&
                 erp.Scalar(std::string("select EMAIL from CARTACORRECAO where OID = ") + kOidCarta) == "1" &&
                 !FilesEndingWith(site.Eventos(), "110110" + o.key + "01-procEventoNFe.xml").empty();
        // The table lists every case, and failures are marked in place with the state that was
        // expected.
        if (!ok) ++wrong;
        std::cout << Cell(c.numord, 7) << Cell(c.filial, 7) << Cell(c.what, 38) << Cell(state, 32)
                  << Cell(o.key.empty() ? "-" : o.key, 46)
                  << (o.protocol.empty() || o.protocol == "0" ? "-" : o.protocol)
                  << (ok ? "" : "   <- expected " + StateName(c.expected)) << "\n";
    }

    const auto xmls = FilesEndingWith(site.Nfe(), "-nfe.xml");
    const auto pdfs = FilesEndingWith(site.Pdf(), ".pdf");
    const auto mails = FilesEndingWith(site.Mail(), ".eml");
    const auto eventos = FilesEndingWith(site.Eventos(), "-procEventoNFe.xml");
    // Event files are split by the prefix of their name, which begins with the event type before
    // the access key.
    auto ofType = [&eventos](const std::string& tipo) {
        std::vector<fs::path> files;
        for (const fs::path& f : eventos)
            if (f.filename().string().starts_with(tipo)) files.push_back(f);
        return files;
    };
    const auto cancelamentos = ofType("110111");
    const auto cartas = ofType("110110");
    const auto epecs = ofType("110140");
    const auto inus = FilesEndingWith(site.Inu(), ".xml");
    std::cout << "\nNF-e XML with protocol: " << xmls.size() << " in " << site.Nfe().string() << "\n";
    if (!xmls.empty()) std::cout << "  e.g. " << xmls.front().string() << "\n";
    std::cout << "DANFE PDF: " << pdfs.size() << " in " << site.Pdf().string() << "\n";
    if (!pdfs.empty()) std::cout << "  e.g. " << pdfs.front().string() << "\n";
    std::cout << "Cancellation events: " << cancelamentos.size() << " in " << site.Eventos().string() << "\n";
    std::cout << "Correction letter events: " << cartas.size() << " in " << site.Eventos().string() << "\n";
    if (!cartas.empty()) std::cout << "  e.g. " << cartas.front().string() << "\n";
    std::cout << "EPEC events: " << epecs.size() << " in " << site.Eventos().string() << "\n";
    if (!epecs.empty()) std::cout << "  e.g. " << epecs.front().string() << "\n";
    if (!danfeEpec.empty()) std::cout << "DANFE issued in EPEC: " << danfeEpec.string() << "\n";
    std::cout << "Inutilização: " << inus.size() << " in " << site.Inu().string() << "\n";
    std::cout << "Mails received: " << mails.size() << " in " << site.Mail().string() << "\n";
    if (!mails.empty()) std::cout << "  e.g. " << mails.front().string() << "\n";
    std::cout << "Service logs: " << (site.folder / "ZUNFeEnvio.txt").string()
              << " and the other ZUNFe*.txt; "
              << "its output: " << site.ZunfeOutput().string() << "\n";
    // What an operator runs next, on this run's settings.
    const std::string tool = (programs.Zunfe().parent_path() / "zunfe-tool").string();
    // zunfe-tool is taken from the folder of the zunfe binary that was used, so --programs is
    // respected here too.
    std::cout << "The queue as the service sees it: " << tool << " fila --config " << site.Ini().string()
              << "\n"
              << "Change a password, encrypted with the settings key: " << tool << " senha --config "
              << site.Ini().string() << " Email Pass\n";

    // Kept helpers stay running after this function returns; their pid files let the next
    // PrepareSite stop them.
    if (options.keep) {
        std::cout << "\nStill running (--keep): simulator https://127.0.0.1:" << sim.port << " (pid "
                  << sim.process->pid() << "), SMTP 127.0.0.1:" << smtp.port << " (pid "
                  << smtp.process->pid() << "); the next run stops them.\n";
    }
    // The loop increments once more after its last cycle, so ciclo - 1 is the number of cycles
    // actually run.
    if (!idle) {
        std::cout << "\nThe queue did not empty in " << ciclo - 1 << " cycles.\n";
        return 1;
    }
    if (wrong > 0) {
        std::cout << "\n" << wrong << " requests did not end as expected.\n";
        return 1;
    }
    std::cout << "\nEvery request ended as expected.\n";
    return 0;
}

}  // namespace
}  // namespace zunfe::demo

int main(int argc, char** argv) {
    zunfe::demo::Options options;
    // A flag that takes a value but ends the argument list, and any unknown argument, falls to the
    // usage text with exit code 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--run" && i + 1 < argc) {
            options.run = argv[++i];
        } else if (arg == "--sends" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which the check below rejects.
            options.sends = std::atoi(argv[++i]);
        } else if (arg == "--programs" && i + 1 < argc) {
            options.programs = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--help" || arg == "-h") {
            zunfe::demo::Usage(std::cout);
            return 0;
        } else {
            zunfe::demo::Usage(std::cerr);
            return 2;
        }
    }
    // At least 4 sends are needed so that the note the correction letter uses is authorized in
    // cycle 1 and is not the refused last one.
    if (options.sends < 4) {
        zunfe::demo::Usage(std::cerr);
        return 2;
    }
    // As on a server (the systemd unit): the service, the simulator and the ERP
    // keep Brazilian wall-clock time, so the notes carry -03:00 next to the
    // ERP's dates whatever zone this machine is in.
    setenv("TZ", "America/Sao_Paulo", 1);
    // tzset applies the new TZ to this process's localtime_r calls in LocalStamp; the children
    // inherit the variable through the environment.
    tzset();
    try {
        // Any exception from site setup, SQLite or the helpers ends here with exit code 1 and its
        // message.
        return zunfe::demo::Run(options);
    } catch (const std::exception& e) {
        std::cerr << "zunfe-demo: " << e.what() << "\n";
        return 1;
    }
}
