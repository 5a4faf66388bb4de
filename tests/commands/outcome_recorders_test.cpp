// The three outcome recorders on a real SQLite and a real PostgreSQL ERP: the
// rows each one adds and removes in every record table, and its file and pane
// lines.
#include <set>
#include <string>
#include <vector>

#include "commands/outcome_recorders.h"
#include "commands/record_tables.h"
#include "db/erp_backend.h"
#include "db/record_operations.h"

namespace zunfe::test {
namespace {

// The namespace prefix the schema messages put before element names; the translation removes only
// this one.
const std::string kNs = "{http://www.portalfiscal.inf.br/nfe}";
// Its invoice number matches the nnf 123 seeded in dadosnotanfe.
const std::string kKey = "35240112345678000190550010000001231000001234";  // nNF 000000123

// The stored text and the log line differ only for the atomic-type phrase, where the log line
// drops the final period.
struct TranslationCase {
    std::string english;
    std::string text;     // stored in inconsistencianfe
    std::string logLine;  // written to the file and the pane
};

// The namespace prefix is removed, "Element" becomes "Elemento", and each known phrase is
// translated every time it occurs. A repeated "failed to parse" is translated twice.
const TranslationCase kTranslations[] = {
    {"Element '" + kNs + "CNPJ': [facet 'pattern'] The value '1' is not accepted.",
     "Elemento 'CNPJ': [facet 'pattern'] The value '1' is not accepted.",
     "Elemento 'CNPJ': [facet 'pattern'] The value '1' is not accepted."},
    {"Element '" + kNs + "vProd': 'abc' is not a valid value of the local atomic type.",
     "Elemento 'vProd': 'abc' é inválido de acordo com seu tipo de dados.",
     "Elemento 'vProd': 'abc' é inválido de acordo com seu tipo de dados"},
    {"The element '" + kNs + "xNome' with value 'A' violates pattern constraint of '[!-ÿ]{2,60}'.",
     "O elemento 'xNome' com valor 'A' viola a restrição de padrão de '[!-ÿ]{2,60}'.",
     "O elemento 'xNome' com valor 'A' viola a restrição de padrão de '[!-ÿ]{2,60}'."},
    {"failed to parse; failed to parse", "Falha ao analisar; Falha ao analisar",
     "Falha ao analisar; Falha ao analisar"},
    // Another namespace, and the phrase in other letter cases, stay as they are.
    {"Element '{urn:x}a' With Value", "Element '{urn:x}a' With Value", "Element '{urn:x}a' With Value"},
};

TEST(ValidationMessages, EnglishPhrasesBecomePortuguese) {
    for (const TranslationCase& c : kTranslations) {
        EXPECT_EQ(TranslateValidationText(c.english), c.text);
        EXPECT_EQ(TranslateValidationLogLine(c.english), c.logLine);
    }
}

// Parameterized over the backend. SetUp seeds order 100 as both an exit (S) and an entry (E) queue
// row in state 2, and order 101 in state 1. It also adds both complements, an entry return-queue
// row in state A, and note data with femail 0.
class Recorders : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // Runs before each database is built, so no branch list cached by a previous backend or
        // test is reused.
        ClearBranchListCache();
        db = std::make_unique<ErpDatabase>(GetParam());
        db->Exec(
            "insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial) values (100, 'S', '2', "
            "'1', '01')");
        db->Exec(
            "insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial) values (100, 'E', '2', "
            "'1', '01')");
        db->Exec(
            "insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial) values (101, 'S', '1', "
            "null, '01')");
        db->Exec("insert into complementonfsaida (numord, situacaonfe) values (100, '2')");
        db->Exec("insert into complementonfentra (numord, situacaonfe) values (100, '2')");
        db->Exec("insert into filaretornonfe (numord, tipoes, situacaonfe) values (100, 'E', 'A')");
        db->Exec(
            "insert into dadosnotanfe (numord, nnf, tpnf, femail, emitirgnre) values (100, 123, 1, 0, 0)");
        // The snapshot is taken after seeding, so Changes reports only rows the recorder under
        // test added or removed.
        before = RecordRows(db->sql);
    }
    DbContext ctx() { return db->Context(); }
    std::set<std::string> Changes() { return RowChanges(before, RecordRows(db->sql)); }

    std::unique_ptr<ErpDatabase> db;
    TableRows before;
    MemoryPane criacao, contingencia;
};

// Only the exit queue row of order 100 is removed; the entry row, order 101 and the entry
// complement stay untouched. Two history rows are written: the given text and the state change
// from 2 to B.
TEST_P(Recorders, FailureWritesHistoryInconsistencyStatesAndItsLine) {
    const std::string schemaError =
        "Element '" + kNs + "vProd': 'x' is not a valid value of the local atomic type.";
    RecordFailure(ctx(), {"01", "100", "S"}, &criacao,
                  {.state = "B",
                   .code = "N04",
                   .history = "Erro ao validar NFe with value",
                   .inconsistency = "Erro ao validar NFe. Mensagem: " + schemaError,
                   .logLine = FormatLogLine("ERRO", "Numord: 100. Mensagem: " + schemaError)});

    // The stored inconsistency drops the single quotes around vProd and x, which the log line
    // below keeps. That log line also drops the final period.
    EXPECT_EQ(Changes(), (std::set<std::string>{
                             "+historiconfe|100|Erro ao validar NFe with value|1",
                             "+historiconfe|100|Situacao anterior: 2 atual: B|1",
                             "+inconsistencianfe|100|N04|Erro ao validar NFe. Mensagem: Elemento vProd: x é "
                             "inválido de acordo com seu tipo de dados.",
                             "-filanfe|100|S|2|1|01",
                             "+filaretornonfe|100|S|B",
                             "-complementonfsaida|100|2|-|-|-|-|-",
                             "+complementonfsaida|100|B|-|-|-|-|-",
                         }));
    const std::string line =
        "[TS ERRO] Numord: 100. Mensagem: Elemento 'vProd': 'x' é inválido de acordo com seu tipo de dados";
    // The same line goes to the log file and to the creation pane.
    EXPECT_EQ(Unstamped(db->LogLines()), std::vector<std::string>{line});
    EXPECT_EQ(Unstamped(criacao.lines), std::vector<std::string>{line});
}

// The entry return-queue row already present is replaced (A becomes 8), not duplicated. Nothing is
// written to the log file.
TEST_P(Recorders, TransitionWritesHistoryAndStatesOnly) {
    RecordTransition(ctx(), {"01", "100", "E"}, "NFe cancelada com êxito", "8");
    EXPECT_EQ(Changes(), (std::set<std::string>{
                             "+historiconfe|100|NFe cancelada com êxito|1",
                             "+historiconfe|100|Situacao anterior: 2 atual: 8|1",
                             "-filanfe|100|E|2|1|01",
                             "-filaretornonfe|100|E|A",
                             "+filaretornonfe|100|E|8",
                             "-complementonfentra|100|2|-|-|-|-|-",
                             "+complementonfentra|100|8|-|-|-|-|-",
                         }));
    EXPECT_TRUE(db->LogLines().empty());
}

// Branch 02 differs from the queue row's 01, so the filanfe row stays, yet the return queue still
// gains a row.
TEST_P(Recorders, TransitionOfAnotherBranchKeepsTheQueueRow) {
    RecordTransition(ctx(), {"02", "100", "S"}, "NFe enviada com êxito", "6");
    const std::set<std::string> changes = Changes();
    EXPECT_FALSE(changes.contains("-filanfe|100|S|2|1|01"));
    EXPECT_TRUE(changes.contains("+filaretornonfe|100|S|6"));
}

// tm years count from 1900 and months from 0; tm_isdst = -1 leaves daylight saving to the library.
std::tm Tm(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return t;
}

// Mode selects the expected state: "criacao" gives 6, any other gives 9. tipoXml is 1 only for
// criacao, and tipoOperacao follows tpnf.
struct AuthorizationCase {
    const char* name;
    std::string mode;
    std::string tipo;
    int tpnf;  // 0: an entry note the company issued, mailed with flag 7
    std::string paneText;
    bool toCriacao, toContingencia;
    std::string tipoOperacao, tipoXml, femail, complement;
};

// The third case has an entry note with tpnf 0 and an empty paneText. It expects femail 7 and no
// line in either pane.
const AuthorizationCase kAuthorizations[] = {
    {"criacao", "criacao", "S", 1, ". Nota enviada com êxito. Protocolo: ", true, false, "1", "1", "1",
     "complementonfsaida"},
    {"contingency", "contingencia", "S", 1, ". Nota enviada com êxito. Protocolo: ", false, true, "1", "2",
     "1", "complementonfsaida"},
    {"no pane text, entry note", "contigencia", "E", 0, "", false, false, "0", "2", "7",
     "complementonfentra"},
};

TEST_P(Recorders, AuthorizationWritesKeyStatesFlagArchiveAndPaneLine) {
    for (const AuthorizationCase& c : kAuthorizations) {
        SCOPED_TRACE(c.name);
        // SetUp builds a new database per case. The tpnf update comes before the new snapshot, so
        // it is not reported as a change.
        SetUp();
        db->Exec("update dadosnotanfe set tpnf = " + std::to_string(c.tpnf));
        before = RecordRows(db->sql);
        const std::string xmlPath = (db->logDir / (kKey + "-nfe.xml")).string();
        // The recorder stores this file's content, which shows up as arq_xml "<nfeProc/>" in
        // nota_eletronica_xml.
        WriteFile(xmlPath, "<nfeProc/>");

        RecordAuthorization(ctx(), {"01", "100", c.tipo}, {&criacao, &contingencia},
                            {.dhProtocolo = Tm(2024, 1, 2, 3, 4, 5),
                             .salvarXmlBd = true,
                             .xmlPath = xmlPath,
                             .mode = c.mode,
                             .emailFlag = "1",
                             .chave = kKey,
                             .protocolo = "135240000000001",
                             .recibo = "351000000000001",
                             .paneText = c.paneText,
                             .history = "NFe enviada com êxito",
                             .state = c.mode == "criacao" ? "6" : "9"});

        const std::string state = c.mode == "criacao" ? "6" : "9";
        // The complement gains the key, protocol, receipt, lote 100 and the protocol time.
        // dadosnotanfe moves from femail 0 to the case's flag.
        std::set<std::string> expected = {
            "+historiconfe|100|NFe enviada com êxito|1",
            "+historiconfe|100|Situacao anterior: 2 atual: " + state + "|1",
            "-filanfe|100|" + c.tipo + "|2|1|01",
            "-" + c.complement + "|100|2|-|-|-|-|-",
            "+" + c.complement + "|100|" + state + "|" + kKey +
                "|135240000000001|351000000000001|100|2024-01-02 03:04:05",
            "-dadosnotanfe|100|0",
            "+dadosnotanfe|100|" + c.femail,
            "+nota_eletronica_xml|100|" + c.tipoOperacao + "|" + c.tipoXml + "|" + kKey + "|" + xmlPath +
                "|<nfeProc/>",
        };
        // An entry note already has a return-queue row, which is replaced; an exit note has none,
        // so one is only added.
        if (c.tipo == "E") {
            expected.insert({"-filaretornonfe|100|E|A", "+filaretornonfe|100|E|" + state});
        } else {
            expected.insert("+filaretornonfe|100|S|" + state);
        }
        EXPECT_EQ(Changes(), expected);

        // The pane line is "Numord: 100" followed by paneText and the protocol.
        const std::vector<std::string> line = {"[TS OK] Numord: 100" + c.paneText + "135240000000001"};
        EXPECT_EQ(Unstamped(criacao.lines), c.toCriacao ? line : std::vector<std::string>{});
        EXPECT_EQ(Unstamped(contingencia.lines), c.toContingencia ? line : std::vector<std::string>{});
        EXPECT_TRUE(db->LogLines().empty());
        // Panes are fixture members that SetUp does not reset, so they are cleared for the next
        // case.
        criacao.Clear();
        contingencia.Clear();
    }
}

// Every Recorders test runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Db, Recorders, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace zunfe::test
