// Every record operation on a real SQLite and a real PostgreSQL ERP database:
// effect, result, missing-field path and database-error path.
#include <algorithm>
#include <functional>

#include "db/record_operations.h"
#include "db/record_statements.h"
#include "db/sql_text.h"
#include "erp_backend.h"

namespace zunfe::test {
namespace {

using ::testing::Contains;

// Parameterized fixture: INSTANTIATE_TEST_SUITE_P below runs every TEST_P once with
// Backend::Sqlite and once with Backend::Postgres. SetUp builds a fresh ErpDatabase for each test,
// so rows written by one test are never seen by another.
class RecordOperations : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // BuildBranchList keeps the first list it built until ClearBranchListCache is called, as
        // its own test below shows. Clearing it first stops a branch list from an earlier test
        // from leaking into the UpdateQueueState and DeleteQueueRow calls made here.
        ClearBranchListCache();
        // For SQLite this creates a new SqliteErp file. For PostgreSQL it creates a new ERP
        // database on the shared server. Either way the schema is reset before the session
        // connects.
        db = std::make_unique<ErpDatabase>(GetParam());
    }
    // A new DbContext over the same session, dialect and log path on every call. Its fourth field
    // "1" is the user that HistoryAndInconsistencyTextsAreFolded expects in historiconfe.usuario.
    DbContext ctx() { return db->Context(); }
    // Every history text stored for the order, in the order the database returns it. numord is
    // pasted into the SQL unquoted, so callers pass digit strings.
    std::vector<std::string> History(const std::string& numord) {
        return db->Column("select historico from historiconfe where numord = " + numord);
    }
    // Each row is folded into "code|description" with the SQL || operator, which both backends
    // accept. One vector element then checks the code and the text together.
    std::vector<std::string> Inconsistencies(const std::string& numord) {
        return db->Column("select codmensagem || '|' || descricao from inconsistencianfe where numord = " +
                          numord);
    }
    // Null and no-row both come back as "<null>", so expectations can compare against one plain
    // string.
    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<null>"); }

    // Replaced once per case in DatabaseErrorsAreRecorded, because each of those cases drops a
    // table out of the current database.
    std::unique_ptr<ErpDatabase> db;
};

// Builds a std::tm from calendar fields. tm_year counts from 1900 and tm_mon from 0, so Tm(2024,
// 1, 2, 3, 4, 5) holds tm_year 124 and tm_mon 0.
std::tm Tm(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // -1 leaves daylight saving undetermined instead of forcing it on or off.
    t.tm_isdst = -1;
    return t;
}

// Rules the expectations below pin down. A history text over 255 characters is cut to 254 (300 'a'
// become 254), while exactly 255 is kept whole. CR and LF are dropped from both tables. A single
// quote is doubled in history but removed in an inconsistency. An inconsistency description is
// capped at 500 characters (600 'c' become 500).
TEST_P(RecordOperations, HistoryAndInconsistencyTextsAreFolded) {
    const std::string long300(300, 'a'), exact255(255, 'b');
    InsertHistory(ctx(), long300, "10");
    InsertHistory(ctx(), exact255, "11");
    InsertHistory(ctx(), "it's\r\nnext\nline", "12");
    InsertInconsistency(ctx(), "N03", "it's\r\nbad", "12");
    InsertInconsistency(ctx(), "N03", std::string(600, 'c'), "13");
    EXPECT_EQ(History("10"), std::vector<std::string>{std::string(254, 'a')});
    EXPECT_EQ(History("11"), std::vector<std::string>{exact255});
    // "it's\r\nnext\nline" loses both line breaks and keeps the quote doubled, giving
    // "it''snextline".
    EXPECT_EQ(History("12"), std::vector<std::string>{"it''snextline"});
    EXPECT_EQ(Inconsistencies("12"), std::vector<std::string>{"N03|itsbad"});
    EXPECT_EQ(Inconsistencies("13"), std::vector<std::string>{"N03|" + std::string(500, 'c')});
    // The user column is filled from the context's fourth field, not from any argument of
    // InsertHistory.
    EXPECT_EQ(S("select usuario from historiconfe where numord = 12"), "1");
    EXPECT_NE(S("select dataprocessamento from historiconfe where numord = 12"), "<null>");
    EXPECT_NE(S("select dataprocessamento from inconsistencianfe where numord = 12"), "<null>");
    // Accented text keeps whole characters when cut.
    InsertHistory(ctx(), std::string(253, 'x') + "çãé", "14");
    // ç, ã and é take two bytes each in UTF-8, so the text is 253 + 3 = 256 characters. That is
    // over 255, so it is cut to 254 characters: the 253 x plus ç. The cut counts characters, not
    // bytes, and never splits one.
    EXPECT_EQ(History("14"), std::vector<std::string>{std::string(253, 'x') + "ç"});
}

// Arguments here are (ctx, new state, previous state, numord, branch list, type). The first call
// turns the 'S' row of order 20 into situacaonfe 2 and sitanterior 1, read back as "21". The 'E'
// row of the same order is left alone.
TEST_P(RecordOperations, QueueRowsByBranchAndType) {
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (20, 'S', '1', '01')");
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (20, 'E', '1', '01')");
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (21, 'S', '1', '03')");
    UpdateQueueState(ctx(), "2", "1", "20", "01,02", "S");
    // Order 21 sits in branch 03, outside "01,02", so its row keeps state 1.
    UpdateQueueState(ctx(), "2", "1", "21", "01,02", "S");  // branch 03 is not this instance's
    EXPECT_EQ(S("select situacaonfe || sitanterior from filanfe where numord = 20 and tiponfe = 'S'"), "21");
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 20 and tiponfe = 'E'"), "1");
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 21"), "1");
    // With an empty branch list the branch filter is dropped, so order 21 in branch 03 is updated
    // to "X4".
    UpdateQueueState(ctx(), "X", "4", "21", "", "S");
    EXPECT_EQ(S("select situacaonfe || sitanterior from filanfe where numord = 21"), "X4");

    // Order 20 loses only its 'S' row, which leaves the 'E' row and a count of 1. Order 21 stays
    // because branch 03 is not in the list.
    DeleteQueueRow(ctx(), "20", "01,02", "S");
    DeleteQueueRow(ctx(), "21", "01,02", "S");
    EXPECT_EQ(S("select count(*) from filanfe where numord = 20"), "1");
    EXPECT_EQ(S("select count(*) from filanfe where numord = 21"), "1");
    // As with the update, an empty branch list deletes whatever the branch.
    DeleteQueueRow(ctx(), "21", "", "S");
    EXPECT_EQ(S("select count(*) from filanfe where numord = 21"), "0");
}

// UpsertReturnQueue(ctx, state, numord, type) inserts a row the first time a (numord, tipoes) pair
// is seen and updates that row afterwards.
TEST_P(RecordOperations, ReturnQueueIsInsertedThenUpdated) {
    UpsertReturnQueue(ctx(), "B", "30", "S");
    EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 30 and tipoes = 'S'"), "B");
    UpsertReturnQueue(ctx(), "6", "30", "S");
    UpsertReturnQueue(ctx(), "8", "30", "E");
    // The 'S' update at 183 reused its row, and the 'E' call added a second one, so order 30 ends
    // with exactly two rows.
    EXPECT_EQ(S("select count(*) from filaretornonfe where numord = 30"), "2");
    EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 30 and tipoes = 'S'"), "6");
    EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 30 and tipoes = 'E'"), "8");
}

// UpdateComplementState picks complementonfsaida for type 'S' and complementonfentra for 'E'. The
// stored states T, R, S and V are kept as they are.
TEST_P(RecordOperations, ComplementStatesOfTheErpAreNeverOverwritten) {
    db->Exec("insert into complementonfsaida (numord, situacaonfe) values (40, 'T')");
    db->Exec("insert into complementonfsaida (numord, situacaonfe) values (41, '2')");
    db->Exec("insert into complementonfentra (numord, situacaonfe) values (41, '2')");
    UpdateComplementState(ctx(), "6", "40", "S");
    UpdateComplementState(ctx(), "6", "41", "E");
    EXPECT_EQ(S("select situacaonfe from complementonfsaida where numord = 40"), "T");
    // Even when state T is kept, a history line is written with the previous and the requested
    // state.
    EXPECT_EQ(History("40"), std::vector<std::string>{"Situacao anterior: T atual: 6"});
    EXPECT_EQ(S("select situacaonfe from complementonfentra where numord = 41"), "6");
    EXPECT_EQ(S("select situacaonfe from complementonfsaida where numord = 41"), "2");
    EXPECT_EQ(History("41"), std::vector<std::string>{"Situacao anterior: 2 atual: 6"});
    // Each of R, S and V in turn blocks the change to B, and the read-back returns the kept state.
    for (const char* kept : {"R", "S", "V"}) {
        db->Exec(std::string("update complementonfsaida set situacaonfe = '") + kept + "' where numord = 40");
        UpdateComplementState(ctx(), "B", "40", "S");
        EXPECT_EQ(ReadComplementState(ctx(), "40", "S"), kept);
    }
    // An order with no complement row reads back as an empty state.
    EXPECT_EQ(ReadComplementState(ctx(), "49", "S"), "");
}

// Fallbacks when the value is null or the row is missing, as asserted below. Receipt, protocol and
// DPEC receipt come back as "0". Access key and contingency flag come back as "". The entry row of
// order 50 exists with all columns null.
TEST_P(RecordOperations, ReadsOfTheComplement) {
    db->Exec(
        "insert into complementonfsaida (numord, recibonfe, chavedeacessonfe, numeroprotocolo, recibodpec, "
        "flagemitcontingencia) values (50, 351000000000001, '35240112345678000190550010000001231000001234', "
        "135240000000001, ' DPEC ', 'S')");
    db->Exec("insert into complementonfentra (numord) values (50)");
    // A numeric column comes back as its digits in text form.
    EXPECT_EQ(ReadReceipt(ctx(), "50", "S"), "351000000000001");
    EXPECT_EQ(ReadReceipt(ctx(), "50", "E"), "0");
    EXPECT_EQ(ReadReceipt(ctx(), "59", "S"), "0");
    EXPECT_EQ(ReadAccessKey(ctx(), "50", "S"), "35240112345678000190550010000001231000001234");
    EXPECT_EQ(ReadAccessKey(ctx(), "50", "E"), "");
    EXPECT_EQ(ReadProtocol(ctx(), "50", "S"), "135240000000001");
    EXPECT_EQ(ReadProtocol(ctx(), "50", "E"), "0");
    // The DPEC receipt is returned with its leading and trailing spaces untouched.
    EXPECT_EQ(ReadDpecReceipt(ctx(), "50", "S"), " DPEC ");
    EXPECT_EQ(ReadDpecReceipt(ctx(), "50", "E"), "0");
    EXPECT_EQ(ReadContingencyFlag(ctx(), "50", "S"), "S");
    EXPECT_EQ(ReadContingencyFlag(ctx(), "50", "E"), "");
    // None of the null reads above, on rows that exist, records an inconsistency.
    EXPECT_TRUE(Inconsistencies("50").empty());
}

// For ReadProtocol a missing complement row counts as an error. It records inconsistency G11,
// whose text runs straight into the SQL with no separator, plus a history line and a log line, and
// it still returns "0".
TEST_P(RecordOperations, ReadProtocolWithoutComplementRow) {
    EXPECT_EQ(ReadProtocol(ctx(), "51", "S"), "0");
    const std::string sql = "select numeroprotocolo from complementonfsaida where numord = 51";
    EXPECT_EQ(
        Inconsistencies("51"),
        std::vector<std::string>{"G11|Buscar registro de protocolo na tabela [complementonfsaida]" + sql});
    // The history text puts "Registro não encontrado. " in front of the same SQL.
    EXPECT_EQ(History("51"), std::vector<std::string>{"Registro não encontrado. " + sql});
    // The log line is the only one of the three that labels the SQL with "Script:" and the error
    // with ".Erro:".
    EXPECT_THAT(db->LogLines(),
                Contains("Erro ao tentar buscar registro de protocolo na tabela [complementonfsaida]. "
                         "Script:" +
                         sql + ".Erro: Registro não encontrado."));
    // The same missing-row rule for ReadDpecReceipt, here on the entry table, records code G24.
    EXPECT_EQ(ReadDpecReceipt(ctx(), "52", "E"), "0");
    EXPECT_EQ(Inconsistencies("52"),
              std::vector<std::string>{"G24|Buscar registro de recibodpec na tabela [complementonfentra]"
                                       "select recibodpec from complementonfentra where numord = 52"});
}

// UpdateKeyAndProtocol takes {key, protocol, receipt, batch, protocol time}. It checks the key
// against the order's dadosnotanfe.nnf before writing anything. Order 60 (nnf 123) matches the
// key, and order 61 (nnf 124) does not.
TEST_P(RecordOperations, KeyAndProtocolOnlyForAPlausibleKey) {
    const std::string key = "35240112345678000190550010000001231000001234";  // nNF 000000123, tpEmis 1
    db->Exec("insert into dadosnotanfe (numord, nnf) values (60, 123)");
    db->Exec("insert into complementonfsaida (numord) values (60)");
    db->Exec("insert into dadosnotanfe (numord, nnf) values (61, 124)");
    db->Exec("insert into complementonfsaida (numord) values (61)");

    // Not this invoice's number: nothing at all is written, not even the protocol.
    UpdateKeyAndProtocol(ctx(), "61", "S",
                         {key, "135240000000001", "351000000000001", "77", Tm(2024, 1, 2, 3, 4, 5)});
    // The protocol is cast to varchar first so that coalesce can fall back to the text '-'. Two
    // null columns therefore read as "--".
    EXPECT_EQ(
        S("select coalesce(chavedeacessonfe, '-') || coalesce(cast(numeroprotocolo as varchar), '-') from "
          "complementonfsaida where numord = 61"),
        "--");

    UpdateKeyAndProtocol(ctx(), "60", "S",
                         {key, "135240000000001", "351000000000001", "77", Tm(2024, 1, 2, 3, 4, 5)});
    EXPECT_EQ(S("select chavedeacessonfe from complementonfsaida where numord = 60"), key);
    EXPECT_EQ(S("select numeroprotocolo from complementonfsaida where numord = 60"), "135240000000001");
    EXPECT_EQ(S("select recibonfe from complementonfsaida where numord = 60"), "351000000000001");
    EXPECT_EQ(S("select lotenfe from complementonfsaida where numord = 60"), "77");
    // Only the first 19 characters are compared, the date and time to the second, so anything a
    // backend appends after the seconds does not matter.
    EXPECT_EQ(S("select dhprotocolo from complementonfsaida where numord = 60").substr(0, 19),
              "2024-01-02 03:04:05");

    // A stored key is never replaced by another one.
    const std::string other = "35240112345678000190550010000001239000001234";
    // With a different key already stored, the whole call is refused. The protocol ending in 009
    // is not written either, and empty receipt, batch and time are passed.
    UpdateKeyAndProtocol(ctx(), "60", "S", {other, "135240000000009", "", "", std::nullopt});
    EXPECT_EQ(S("select chavedeacessonfe from complementonfsaida where numord = 60"), key);
    EXPECT_EQ(S("select numeroprotocolo from complementonfsaida where numord = 60"), "135240000000001");

    // With an EPEC receipt and no protocol, a normal key (tpEmis 1) is refused.
    db->Exec("insert into dadosnotanfe (numord, nnf) values (62, 123)");
    // Order 62 already carries the EPEC receipt '135', and this call passes no protocol.
    db->Exec("insert into complementonfsaida (numord, recibodpec) values (62, '135')");
    UpdateKeyAndProtocol(ctx(), "62", "S", {key, "", "", "", std::nullopt});
    EXPECT_EQ(S("select chavedeacessonfe from complementonfsaida where numord = 62"), "<null>");
    const std::string epecKey = "35240112345678000190550010000001234000001234";
    // This other key is accepted for the same order under the same conditions.
    UpdateKeyAndProtocol(ctx(), "62", "S", {epecKey, "", "", "", std::nullopt});
    EXPECT_EQ(S("select chavedeacessonfe from complementonfsaida where numord = 62"), epecKey);
    // The refusals on order 60 record no inconsistency.
    EXPECT_TRUE(Inconsistencies("60").empty());
}

// One row in each table order 70 touches. Each single-column update is then checked by reading
// that column back.
TEST_P(RecordOperations, SimpleUpdatesOfQueueAndHeader) {
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe) values (70, 'S', '2')");
    db->Exec("insert into dadosnotanfe (numord, nnf, logodanfe) values (70, 5, '/logos/a.png')");
    db->Exec("insert into complementonfsaida (numord) values (70)");
    db->Exec("insert into complementonfentra (numord) values (70)");

    UpdateEstimatedTime(ctx(), "70", "3");
    EXPECT_EQ(S("select tempomedioestimado from filanfe where numord = 70"), "3");
    // Accented letters and the quote are stored exactly as passed, so the operation does its own
    // quoting.
    UpdateInutJustification(ctx(), "70", "Numeração pulada por engano do operador's");
    EXPECT_EQ(S("select justificativainutilizacao from dadosnotanfe where numord = 70"),
              "Numeração pulada por engano do operador's");
    GravarTpEmis(ctx(), "70", "4");
    EXPECT_EQ(S("select tpemis from dadosnotanfe where numord = 70"), "4");

    UpdateCancelProtocol(ctx(), "70", "S", "135240000000002", Tm(2024, 2, 3, 4, 5, 6));
    EXPECT_EQ(S("select numeroprotocolocancelamento from complementonfsaida where numord = 70"),
              "135240000000002");
    EXPECT_EQ(S("select dhcancelamento from complementonfsaida where numord = 70").substr(0, 19),
              "2024-02-03 04:05:06");
    // A nullopt time stores null in dhinutilizacao, while the protocol is still written.
    UpdateInutProtocol(ctx(), "70", "E", "135240000000003", std::nullopt);
    EXPECT_EQ(S("select numeroprotocoloinutilizacao from complementonfentra where numord = 70"),
              "135240000000003");
    EXPECT_EQ(S("select dhinutilizacao from complementonfentra where numord = 70"), "<null>");
    // The quote in "DPEC'7" comes back intact from recibodpec.
    UpdateDpecReceipt(ctx(), "70", "S", "DPEC'7", Tm(2024, 3, 4, 5, 6, 7));
    EXPECT_EQ(S("select recibodpec from complementonfsaida where numord = 70"), "DPEC'7");
    EXPECT_EQ(S("select dhrecibodpec from complementonfsaida where numord = 70").substr(0, 19),
              "2024-03-04 05:06:07");

    // A contingency justification, once written, is never replaced.
    GravarJustificativaContingencia(ctx(), "70", "SEFAZ fora do ar", Tm(2024, 4, 5, 6, 7, 8));
    // The second justification and its 2025 time are both ignored. xjust and dhcont keep the first
    // write.
    GravarJustificativaContingencia(ctx(), "70", "Outra justificativa", Tm(2025, 1, 1, 0, 0, 0));
    EXPECT_EQ(S("select xjust from dadosnotanfe where numord = 70"), "SEFAZ fora do ar");
    EXPECT_EQ(S("select dhcont from dadosnotanfe where numord = 70").substr(0, 19), "2024-04-05 06:07:08");

    // nnf 5 is returned zero-padded to nine digits. An order with no dadosnotanfe row gives "".
    EXPECT_EQ(ReadInvoiceNumber(ctx(), "70"), "000000005");
    EXPECT_EQ(ReadInvoiceNumber(ctx(), "79"), "");
    // "stale" is set first to prove that ReadDanfeLogo overwrites its output argument.
    std::string logo = "stale";
    EXPECT_TRUE(ReadDanfeLogo(ctx(), "70", logo));
    EXPECT_EQ(logo, "/logos/a.png");
    logo = "stale";
    // An empty order number still returns true but clears the logo to "". On a database error it
    // returns false instead (see the ReadDanfeLogo error case).
    EXPECT_TRUE(ReadDanfeLogo(ctx(), "", logo));
    EXPECT_EQ(logo, "");
    EXPECT_TRUE(Inconsistencies("70").empty());
}

// DadosModoEmissaoNFe.rfilial points at filialcad.oid, not at the branch code. Branch "01" is
// therefore oid 10, "02" is oid 11 and "03" is oid 12.
TEST_P(RecordOperations, EmissionModeOfTheBranch) {
    db->Exec("insert into filialcad (oid, filial) values (10, '01')");
    db->Exec("insert into filialcad (oid, filial) values (11, '02')");
    db->Exec("insert into filialcad (oid, filial) values (12, '03')");
    // Branch 01 gets two items. Item 2, the higher one, decides the result together with its xjust
    // and dhcont.
    db->Exec(
        "insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao, xjust, dhcont) values (10, 1, 33963, "
        "null, null)");
    db->Exec(
        "insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao, xjust, dhcont) values (10, 2, 37499, "
        "'SEFAZ fora do ar', '2024-05-06 07:08:09')");
    std::string xjust;
    DbDateTime dhcont;
    // The mode is returned, and xjust and dhcont are filled from the winning row.
    EXPECT_EQ(LerModoEmissao(ctx(), "80", "01", xjust, dhcont), kModoEpec);
    EXPECT_EQ(xjust, "SEFAZ fora do ar");
    ASSERT_TRUE(dhcont.has_value());
    // '2024-05-06 07:08:09' parses to tm_year 124 (2024 - 1900) and tm_min 8.
    EXPECT_EQ(dhcont->tm_year + 1900, 2024);
    EXPECT_EQ(dhcont->tm_min, 8);

    // No row for the branch and no global row: normal emission.
    xjust.clear();
    // Branch 02 has no row of its own, and no row with rfilial 1 exists yet, so the result is
    // normal emission.
    EXPECT_EQ(LerModoEmissao(ctx(), "80", "02", xjust, dhcont), kModoNormal);
    // An empty order number returns 0 rather than a mode constant.
    EXPECT_EQ(LerModoEmissao(ctx(), "", "01", xjust, dhcont), 0);

    // A global row (rfilial 1) applies to every branch; the highest item wins.
    db->Exec(
        "insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao, xjust) values (1, 5, 37277, 'SVC')");
    // The rfilial 1 row, item 5, now applies to branch 02. It also beats branch 01's own item 2,
    // since the highest item wins.
    EXPECT_EQ(LerModoEmissao(ctx(), "80", "02", xjust, dhcont), kModoSvc);
    EXPECT_EQ(LerModoEmissao(ctx(), "80", "01", xjust, dhcont), kModoSvc);
    // Branch 03's item 9 outranks the global item 5, but its null rtipoemissao still yields normal
    // emission.
    db->Exec("insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao) values (12, 9, null)");
    EXPECT_EQ(LerModoEmissao(ctx(), "80", "03", xjust, dhcont), kModoNormal);
    EXPECT_TRUE(Inconsistencies("80").empty());
}

// VerificarReciboEPEC returns true and leaves the queue alone while recibodpec is empty. Once a
// receipt is present it returns false and moves the order's filanfe row to state 5.
TEST_P(RecordOperations, EpecReceiptMovesTheRowToContingencyTransmission) {
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe) values (90, 'S', '1')");
    db->Exec("insert into complementonfsaida (numord, recibodpec) values (90, '')");
    EXPECT_TRUE(VerificarReciboEPEC(ctx(), "90", "S"));
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 90"), "1");
    db->Exec("update complementonfsaida set recibodpec = '135240000000009' where numord = 90");
    EXPECT_FALSE(VerificarReciboEPEC(ctx(), "90", "S"));
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 90"), "5");
}

// ValidateSpecialRegime is false only when a REGIMEESPECIAL rule row exists. ValidateSalesReturn
// is false only when a DEVOLUCAODEVENDA row exists. Any other rule, or no row at all, gives true.
TEST_P(RecordOperations, ValidationFunctionsOfTheErp) {
    db->Exec("insert into dadosnotanfe (numord) values (100)");
    db->Exec("insert into dadosnotanfe (numord) values (101)");
    db->Exec("insert into validacaonfe (numord, regra) values (101, 'REGIMEESPECIAL')");
    db->Exec("insert into dadosnotanfe (numord) values (102)");
    db->Exec("insert into validacaonfe (numord, regra) values (102, 'DEVOLUCAODEVENDA')");
    EXPECT_TRUE(ValidateSpecialRegime(ctx(), "100"));
    EXPECT_FALSE(ValidateSpecialRegime(ctx(), "101"));
    EXPECT_TRUE(ValidateSpecialRegime(ctx(), "102"));
    EXPECT_TRUE(ValidateSalesReturn(ctx(), "101"));
    EXPECT_FALSE(ValidateSalesReturn(ctx(), "102"));
    EXPECT_TRUE(ValidateSalesReturn(ctx(), "109"));  // no row at all
}

// GravarFlagEmail(ctx, flag, numord) writes the flag to a tpnf 1 note. For a tpnf 0 note, flag "1"
// becomes 7 while flag "2" is written as is. femail 9 is never changed.
TEST_P(RecordOperations, EmailFlag) {
    db->Exec("insert into dadosnotanfe (numord, tpnf, femail) values (110, 1, 0)");
    db->Exec("insert into dadosnotanfe (numord, tpnf, femail) values (111, 0, 0)");
    db->Exec("insert into dadosnotanfe (numord, tpnf, femail) values (112, 1, 9)");
    GravarFlagEmail(ctx(), "1", "110");
    // Order 111 has tpnf 0.
    GravarFlagEmail(ctx(), "1", "111");  // an entry note of the company
    GravarFlagEmail(ctx(), "1", "112");  // locked by the ERP
    EXPECT_EQ(S("select femail from dadosnotanfe where numord = 110"), "1");
    EXPECT_EQ(S("select femail from dadosnotanfe where numord = 111"), "7");
    EXPECT_EQ(S("select femail from dadosnotanfe where numord = 112"), "9");
    GravarFlagEmail(ctx(), "2", "111");
    EXPECT_EQ(S("select femail from dadosnotanfe where numord = 111"), "2");
}

TEST_P(RecordOperations, XmlArchive) {
    TempDir dir;
    // The file name carries the access key. The content has a quote, to check it survives the
    // insert.
    const std::string file = (dir / "35240112345678000190550010000001231000001234-nfe.xml").string();
    WriteFile(file, "<nfeProc>it's</nfeProc>");
    // EMITIRGNRE decides whether an authorized XML is archived when the setting (the second field)
    // is false.
    db->Exec("insert into dadosnotanfe (numord, EMITIRGNRE) values (120, 1)");
    db->Exec("insert into dadosnotanfe (numord, EMITIRGNRE) values (121, 0)");
    const std::string key = "35240112345678000190550010000001231000001234";

    // ArquivarXml takes {xml type, setting, file path, operation S/E, key}. Only the calls for
    // orders 120 and 121 that are marked as archived should leave rows.
    ArquivarXml(ctx(), {kXmlAutorizada, false, file, "S", key}, "120");    // needs a GNRE: archived
    ArquivarXml(ctx(), {kXmlAutorizada, false, file, "E", key}, "121");    // no GNRE, setting off
    ArquivarXml(ctx(), {kXmlCancelamento, false, file, "S", key}, "120");  // events only with the setting
    ArquivarXml(ctx(), {kXmlCancelamento, true, file, "E", key}, "121");
    // A file that does not exist leaves no row and is not expected to fail the test.
    ArquivarXml(ctx(), {kXmlCancelamento, true, (dir / "missing.xml").string(), "E", key}, "121");
    // Exactly two rows are expected. Order 120 ('S') has TIPO_OPERACAO 1 and order 121 ('E') has
    // 0. Their TIPOXML differs between the authorized and the cancellation call.
    EXPECT_EQ(
        db->Column("select cast(NUMORD as varchar) || '|' || cast(TIPO_OPERACAO as varchar) || '|' || "
                   "cast(TIPOXML as varchar) || '|' || CHAVE_SEF from NOTA_ELETRONICA_XML order by NUMORD"),
        (std::vector<std::string>{"120|1|1|" + key, "121|0|6|" + key}));
    // ARQ_XML holds the file's text with the quote intact.
    EXPECT_EQ(S("select ARQ_XML from NOTA_ELETRONICA_XML where NUMORD = 120"), "<nfeProc>it's</nfeProc>");
    EXPECT_EQ(S("select NOME_ARQUIVO from NOTA_ELETRONICA_XML where NUMORD = 120"), file);
    EXPECT_NE(S("select DATA from NOTA_ELETRONICA_XML where NUMORD = 120"), "<null>");
}

// The missing-fields path: one inconsistency line, one history line and one log
// line, each with the operation's own text (some write the log line only).
struct MissingCase {
    // Label passed to SCOPED_TRACE, so a failing expectation names its case.
    const char* name;
    // Runs the operation with one required field left empty. Order 55 is used wherever an order
    // number is given.
    std::function<void(const DbContext&)> call;
    // Inconsistency code expected for order 55. When it is nullptr, neither table may gain a row.
    const char* code;  // nullptr: log line only
    // Expected inconsistency text. It is also the history and log text whenever those are nullptr.
    const char* inconsistency;
    // History text when it differs from the inconsistency text.
    const char* history;
    // Log line when it differs from the inconsistency text.
    const char* log;
};

// Cases that write rows use order 55 and leave the type or another field empty. Cases that only
// log leave out the order number itself, or the field that would make a row possible.
const MissingCase kMissing[] = {
    {"UpdateQueueState", [](auto& c) { UpdateQueueState(c, "2", "1", "55", "", ""); }, "01",
     "Erro ao tentar atualizar registro na tabela [filanfe]. Erro: campos situacaoNfe, tipoNfe e/ou numOrd "
     "vazios.",
     nullptr, nullptr},
    {"DeleteQueueRow", [](auto& c) { DeleteQueueRow(c, "55", "", ""); }, "02",
     "Erro ao tentar excluir registro na tabela [filanfe]. Erro: campos tipoNfe e/ou numOrd vazios.", nullptr,
     nullptr},
    {"UpsertReturnQueue", [](auto& c) { UpsertReturnQueue(c, "", "55", "S"); }, "03",
     "Erro ao tentar incluir/atualizar registro na tabela [filaretornonfe]. Erro: campos situacaoNfe, "
     "tipoNfe e/ou "
     "numOrd vazios.",
     nullptr, nullptr},
    {"UpdateComplementState", [](auto& c) { UpdateComplementState(c, "6", "55", ""); }, "G04",
     "Erro ao tentar atualizar registro na tabela []. Erro: campos situacaoNfe, tipoNfe e/ou numOrd vazios.",
     nullptr, nullptr},
    {"ReadComplementState", [](auto& c) { ReadComplementState(c, "55", ""); }, "G26",
     "Erro ao tentar recuperar registro na tabela []. Erro: campos tipoNfe e/ou numOrd vazios.", nullptr,
     nullptr},
    {"ReadReceipt", [](auto& c) { ReadReceipt(c, "55", ""); }, "G13",
     "Erro ao tentar selecionar registro [recibonfe] na tabela []. Erro: campos tipoNfe e/ou numOrd vazios.",
     nullptr, "Erro ao tentar selecionar registro [recibonfe] na tabela []. Erro: campo numOrd vazio."},
    {"ReadAccessKey", [](auto& c) { ReadAccessKey(c, "55", ""); }, "G06",
     "Erro ao tentar selecionar registro na tabela []. Erro: campos tipoNfe e/ou numOrd vazios.", nullptr,
     "Erro ao tentar selecionar registro na tabela []. Erro: campo numOrd vazio."},
    {"ReadProtocol", [](auto& c) { ReadProtocol(c, "55", ""); }, "G11",
     "Erro ao tentar buscar registro [numeroprotocolo] na tabela []. Erro: campos tipoNfe e/ou numOrd "
     "vazios.",
     "Erro ao tentar atualizar registro [numeroprotocolo] na tabela []. Erro: campos tipoNfe e/ou numOrd "
     "vazios.",
     "Erro ao tentar atualizar registro [numeroprotocolo] na tabela []. Erro: campo numOrd vazio."},
    {"ReadDpecReceipt", [](auto& c) { ReadDpecReceipt(c, "55", ""); }, "G24",
     "Erro ao tentar buscar registro [recibodpec] na tabela []. Erro: campos tipoNfe e/ou numOrd vazios.",
     "Erro ao tentar atualizar registro [recibodpec] na tabela []. Erro: campos tipoNfe e/ou numOrd vazios.",
     "Erro ao tentar atualizar registro [recibodpec] na tabela []. Erro: campo numOrd vazio."},
    {"UpdateCancelProtocol", [](auto& c) { UpdateCancelProtocol(c, "55", "", "135", std::nullopt); }, "G14",
     "Erro ao tentar atualizar registro [protocolo de cancelamento] na tabela []. Erro: campos tipoNfe e/ou "
     "numOrd "
     "vazios.",
     nullptr,
     "Erro ao tentar atualizar registro [protocolo de cancelamento] na tabela []. Erro: campo numOrd vazio."},
    {"UpdateInutProtocol", [](auto& c) { UpdateInutProtocol(c, "55", "", "135", std::nullopt); }, "G16",
     "Erro ao tentar atualizar registro [protocolo de inutilização] na tabela []. Erro: campos tipoNfe e/ou "
     "numOrd "
     "vazios.",
     nullptr,
     "Erro ao tentar atualizar registro [protocolo de inutilização] na tabela []. Erro: campo numOrd vazio."},
    {"ReadContingencyFlag", [](auto& c) { ReadContingencyFlag(c, "55", ""); }, "G17",
     "Erro ao tentar buscar registro [flagemitcontingencia] na tabela []. Erro: campos tipoNfe e/ou numOrd "
     "vazios.",
     nullptr,
     "Erro ao tentar buscar registro [flagemitcontingencia] na tabela []. Erro: campo numOrd vazio."},
    {"UpdateDpecReceipt", [](auto& c) { UpdateDpecReceipt(c, "55", "", "1", std::nullopt); }, "G21",
     "Erro ao tentar atualizar registro [protocolo de DPEC] na tabela []. Erro: campos tipoNfe e/ou numOrd "
     "vazios.",
     nullptr,
     "Erro ao tentar atualizar registro [protocolo de DPEC] na tabela []. Erro: campo numOrd vazio."},
    {"GravarTpEmis", [](auto& c) { GravarTpEmis(c, "55", ""); }, nullptr, nullptr, nullptr,
     "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campos situacaoNfe, tpEmis e/ou "
     "numOrd "
     "vazios."},
    {"VerificarReciboEPEC", [](auto& c) { EXPECT_TRUE(VerificarReciboEPEC(c, "55", "")); }, nullptr, nullptr,
     nullptr,
     "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd ou tipoNFe vazios."},
    {"ValidateSpecialRegime", [](auto& c) { EXPECT_TRUE(ValidateSpecialRegime(c, "")); }, nullptr, nullptr,
     nullptr, "Erro ao tentar validar registro especial. Erro: campo numOrd vazio."},
    {"ValidateSalesReturn", [](auto& c) { EXPECT_TRUE(ValidateSalesReturn(c, "")); }, nullptr, nullptr,
     nullptr, "Erro ao tentar validar devolução de venda. Erro: campo numOrd vazio."},
    {"GravarFlagEmail", [](auto& c) { GravarFlagEmail(c, "1", ""); }, nullptr, nullptr, nullptr,
     "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd vazio."},
    {"GravarJustificativaContingencia",
     [](auto& c) { GravarJustificativaContingencia(c, "", "x", std::nullopt); }, nullptr, nullptr, nullptr,
     "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd vazio."},
    // Without an order number no row can carry the texts: only the log lines remain.
    {"ReadInvoiceNumber", [](auto& c) { EXPECT_EQ(ReadInvoiceNumber(c, ""), ""); }, nullptr, nullptr, nullptr,
     "Erro ao tentar buscar numero nota na tabela DadosNotaNFe. Erro: campo numOrd vazio."},
    {"UpdateEstimatedTime", [](auto& c) { UpdateEstimatedTime(c, "", "3"); }, nullptr, nullptr, nullptr,
     "Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Erro: campo numOrd vazio."},
    {"UpdateInutJustification", [](auto& c) { UpdateInutJustification(c, "", "x"); }, nullptr, nullptr,
     nullptr,
     "Erro ao tentar atualizar registro [justificativa de inutilização] na tabela [dadosnotanfe]. Erro: "
     "campo numOrd "
     "vazio."},
};

TEST_P(RecordOperations, MissingFieldsAreRecorded) {
    for (const MissingCase& c : kMissing) {
        SCOPED_TRACE(c.name);
        // Both tables and the log file are emptied per case. log.back() and the rows checked then
        // come only from this case's call.
        db->Exec("delete from inconsistencianfe");
        db->Exec("delete from historiconfe");
        std::filesystem::remove(db->log);
        // The shared database is safe to reuse across cases here, because no case drops anything.
        c.call(ctx());
        const std::vector<std::string> log = db->LogLines();
        ASSERT_FALSE(log.empty());
        // Only the last log line is compared, so any earlier lines the operation writes are
        // allowed.
        EXPECT_EQ(log.back(), c.log ? c.log : c.inconsistency);
        // Cases with a code must write exactly one row in each table for order 55.
        if (c.code) {
            EXPECT_EQ(Inconsistencies("55"),
                      std::vector<std::string>{std::string(c.code) + "|" + c.inconsistency});
            EXPECT_EQ(History("55"), std::vector<std::string>{c.history ? c.history : c.inconsistency});
        } else {
            EXPECT_EQ(S("select count(*) from inconsistencianfe"), "0");
            EXPECT_EQ(S("select count(*) from historiconfe"), "0");
        }
    }
}

// InsertHistory with an empty text writes only a log line. InsertInconsistency with an empty code
// writes a history line about the inconsistency table and a log line, but no inconsistency row.
TEST_P(RecordOperations, InsertHistoryAndInconsistencyWithoutTheirFields) {
    InsertHistory(ctx(), "", "56");
    InsertInconsistency(ctx(), "", "texto", "56");
    EXPECT_EQ(History("56"),
              std::vector<std::string>{"Erro ao tentar inserir registro na tabela [inconsistencianfe]. "
                                       "Erro: campos codMensagem, descricao e/ou numOrd vazios."});
    // Exactly these two log lines, in call order.
    EXPECT_EQ(db->LogLines(),
              (std::vector<std::string>{
                  "Erro ao tentar inserir registro na tabela [historiconfe]. Erro: campos numOrd, "
                  "descricao e/ou usuario vazios.",
                  "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Erro: campos  "
                  "codMensagem, descricao e/ou numOrd vazios."}));
    EXPECT_EQ(S("select count(*) from inconsistencianfe"), "0");
}

// The database-error path: the table is dropped under the operation.
struct ErrorCase {
    // Label passed to SCOPED_TRACE.
    const char* name;
    // Table dropped before the call. Its operation must then hit a database error.
    const char* dropped;
    // Runs the operation for order 55. Some cases also assert the fallback result it returns on
    // error.
    std::function<void(const DbContext&)> call;
    // Rebuilds the statement that should fail with the same SqlFor builder. Cases whose statement
    // differs by backend use the dialect.
    std::function<std::string(const Dialect&)> sql;
    // Expected inconsistency code. When it is nullptr, neither table may gain a row.
    const char* code;  // nullptr: log line only
    // Log-line text in front of the SQL.
    const char* prefix;
    // Text between the SQL and the backend's error message. Some operations use ". Erro: " and
    // others ".Erro: ".
    const char* separator;
};

// Each case drops one table the operation reads or writes, then expects a log line of prefix + SQL
// + separator + error.
const ErrorCase kErrors[] = {
    {"UpdateQueueState", "filanfe", [](auto& c) { UpdateQueueState(c, "2", "1", "55", "", "S"); },
     [](auto&) { return SqlFor::updateQueueState("2", "1", "55", "", "S"); }, "01",
     "Erro ao tentar atualizar registro na tabela [filanfe]. Script:", ".Erro: "},
    {"DeleteQueueRow", "filanfe", [](auto& c) { DeleteQueueRow(c, "55", "", "S"); },
     [](auto&) { return SqlFor::deleteQueueRow("55", "", "S"); }, "02",
     "Erro ao tentar excluir registro na tabela [filanfe]. Script:", ".Erro: "},
    {"UpsertReturnQueue", "filaretornonfe", [](auto& c) { UpsertReturnQueue(c, "B", "55", "S"); },
     [](auto&) { return SqlFor::selectReturnQueue("55", "S"); }, "03",
     "Erro ao tentar selecionar registro na tabela [filaretornonfe]. Script:", ".Erro: "},
    {"UpdateComplementState", "complementonfsaida", [](auto& c) { UpdateComplementState(c, "6", "55", "S"); },
     [](auto&) { return SqlFor::updateComplementState("complementonfsaida", "6", "55"); }, "G04",
     "Erro ao tentar atualizar registro na tabela [complementonfsaida]. Script:", ".Erro: "},
    {"ReadComplementState", "complementonfentra", [](auto& c) { ReadComplementState(c, "55", "E"); },
     [](auto&) { return SqlFor::readComplementState("complementonfentra", "55"); }, "G25",
     "Erro ao tentar recuperar registro na tabela [complementonfentra]. Script:", ".Erro: "},
    {"ReadReceipt", "complementonfsaida", [](auto& c) { EXPECT_EQ(ReadReceipt(c, "55", "S"), ""); },
     [](auto&) { return SqlFor::readReceipt("complementonfsaida", "55"); }, "G13",
     "Erro ao tentar selecionar registro [recibonfe] na tabela [complementonfsaida]. Script:", ". Erro: "},
    {"ReadAccessKey", "complementonfsaida", [](auto& c) { EXPECT_EQ(ReadAccessKey(c, "55", "S"), ""); },
     [](auto&) { return SqlFor::readAccessKey("complementonfsaida", "55"); }, "G06",
     "Erro ao tentar selecionar registro na tabela [complementonfsaida]. Script:", ". Erro: "},
    {"UpdateKeyAndProtocol", "complementonfsaida",
     [](auto& c) {
         // The order's dadosnotanfe row is inserted first, so the operation gets past its number
         // check to the update on the dropped table.
         c.sql << "insert into dadosnotanfe (numord, nnf) values (55, 55)";
         UpdateKeyAndProtocol(c, "55", "S",
                              {"35240112345678000190550010000000551000001234", "135", "", "", {}});
     },
     [](const Dialect& d) {
         return SqlFor::updateKeyAndProtocol(d, "complementonfsaida",
                                             "35240112345678000190550010000000551000001234", "135", "", "",
                                             false, "55");
     },
     "G07",
     "Erro ao tentar atualizar registro de protocolo, recibo e lote na tabela [complementonfsaida]. Script:",
     ".Erro: "},
    {"UpdateEstimatedTime", "filanfe", [](auto& c) { UpdateEstimatedTime(c, "55", "3"); },
     [](auto&) { return SqlFor::updateEstimatedTime("55", "3"); }, "G09",
     "Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Script:", ".Erro: "},
    {"ReadProtocol", "complementonfsaida", [](auto& c) { EXPECT_EQ(ReadProtocol(c, "55", "S"), "0"); },
     [](auto&) { return SqlFor::readProtocol("complementonfsaida", "55"); }, "G11",
     "Erro ao tentar buscar registro de protocolo na tabela [complementonfsaida]. Script:", ".Erro: "},
    {"ReadDpecReceipt", "complementonfsaida", [](auto& c) { EXPECT_EQ(ReadDpecReceipt(c, "55", "S"), "0"); },
     [](auto&) { return SqlFor::readDpecReceipt("complementonfsaida", "55"); }, "G24",
     "Erro ao tentar buscar registro de recibodpec na tabela [complementonfsaida]. Script:", ".Erro: "},
    {"UpdateCancelProtocol", "complementonfsaida",
     [](auto& c) { UpdateCancelProtocol(c, "55", "S", "135", std::nullopt); },
     [](const Dialect& d) {
         return SqlFor::updateCancelProtocol(d, "complementonfsaida", "135", false, "55");
     },
     "G13",
     "Erro ao tentar atualizar registro de protocolo de cancelamento na tabela [complementonfsaida]. Script:",
     ".Erro: "},
    {"UpdateInutProtocol", "complementonfentra",
     [](auto& c) { UpdateInutProtocol(c, "55", "E", "135", std::nullopt); },
     [](const Dialect& d) { return SqlFor::updateInutProtocol(d, "complementonfentra", "135", false, "55"); },
     "G15",
     "Erro ao tentar atualizar registro de protocolo de inutilização na tabela [complementonfentra]. Script:",
     ".Erro: "},
    {"ReadContingencyFlag", "complementonfsaida",
     [](auto& c) { EXPECT_EQ(ReadContingencyFlag(c, "55", "S"), ""); },
     [](auto&) { return SqlFor::readContingencyFlag("complementonfsaida", "55"); }, "G15",
     "Erro ao tentar buscar registro [flagemitcontingencia] na tabela [complementonfsaida]. Script:",
     ".Erro: "},
    {"ReadInvoiceNumber", "dadosnotanfe", [](auto& c) { EXPECT_EQ(ReadInvoiceNumber(c, "55"), ""); },
     [](auto&) { return SqlFor::readInvoiceNumber("55"); }, "G27",
     "Erro ao tentar buscar numero nota na tabela DadosNotaNFe. Script:", ".Erro: "},
    {"UpdateInutJustification", "dadosnotanfe", [](auto& c) { UpdateInutJustification(c, "55", "x"); },
     [](auto&) { return SqlFor::updateInutJustification("x", "55"); }, "G18",
     "Erro ao tentar atualizar registro de justificativa de inutilização na tabela [dadosnotanfe]. Script:",
     ".Erro: "},
    {"UpdateDpecReceipt", "complementonfsaida",
     [](auto& c) { UpdateDpecReceipt(c, "55", "S", "R1", std::nullopt); },
     [](const Dialect& d) { return SqlFor::updateDpecReceipt(d, "complementonfsaida", "R1", false, "55"); },
     "G20", "Erro ao tentar atualizar registro de protocolo de DPEC na tabela [complementonfsaida]. Script:",
     ".Erro: "},
    {"LerModoEmissao", "DadosModoEmissaoNFe",
     [](auto& c) {
         std::string x;
         DbDateTime d;
         // On a database error the mode falls back to kModoNormal.
         EXPECT_EQ(LerModoEmissao(c, "55", "01", x, d), kModoNormal);
     },
     [](auto&) { return SqlFor::lerModoEmissao("01"); }, "G22",
     "Erro ao tentar buscar registro [rtipoemissao] na tabela [DadosModoEmissaoNFe]. Script:", ".Erro: "},
    {"ReadDanfeLogo", "dadosnotanfe",
     [](auto& c) {
         // "old" is set first to show that the logo is cleared on error, and the call returns
         // false.
         std::string logo = "old";
         EXPECT_FALSE(ReadDanfeLogo(c, "55", logo));
         EXPECT_EQ(logo, "");
     },
     [](auto&) { return SqlFor::readDanfeLogo("55"); }, "G30",
     "Erro ao tentar buscar logo da DANFE [logodanfe] na tabela [dadosnotanfe]. Script:", ".Erro: "},
    {"GravarTpEmis", "dadosnotanfe", [](auto& c) { GravarTpEmis(c, "55", "5"); },
     [](auto&) { return SqlFor::gravarTpEmis("5", "55"); }, "G23",
     "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:", ".Erro: "},
    {"GravarJustificativaContingencia", "dadosnotanfe",
     [](auto& c) { GravarJustificativaContingencia(c, "55", "x", Tm(2024, 1, 1, 0, 0, 0)); },
     [](const Dialect& d) { return SqlFor::gravarJustificativaContingencia(d, "x", "55"); }, "G23",
     "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:", ".Erro: "},
    {"VerificarReciboEPEC", "complementonfsaida",
     [](auto& c) { EXPECT_TRUE(VerificarReciboEPEC(c, "55", "S")); },
     [](auto&) { return SqlFor::verificarReciboEpecRead("complementonfsaida", "55"); }, "G22",
     "Erro ao tentar buscar registro na tabela complementonfsaida. Script:", ".Erro: "},
    {"ValidateSpecialRegime", "validacaonfe", [](auto& c) { EXPECT_TRUE(ValidateSpecialRegime(c, "55")); },
     [](const Dialect& d) { return SqlFor::validateSpecialRegime(d, "55"); }, nullptr,
     "Erro ao tentar validar regime especial. Script:", ".Erro: "},
    {"ValidateSalesReturn", "validacaonfe", [](auto& c) { EXPECT_TRUE(ValidateSalesReturn(c, "55")); },
     [](const Dialect& d) { return SqlFor::validateSalesReturn(d, "55"); }, nullptr,
     "Erro ao tentar validar devolução de venda. Script:", ".Erro: "},
    {"GravarFlagEmail select", "dadosnotanfe", [](auto& c) { GravarFlagEmail(c, "1", "55"); },
     [](auto&) { return SqlFor::gravarFlagEmailRead("55"); }, "E07",
     "Erro ao tentar selecionar registro tpnf na tabela [dadosnotanfe]. Script:", ".Erro: "},
    {"GravarFlagEmail update", "dadosnotanfe", [](auto& c) { GravarFlagEmail(c, "2", "55"); },
     [](auto&) { return SqlFor::gravarFlagEmailUpdate("2", "55"); }, "E01",
     "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:", ".Erro: "},
    {"ArquivarXml read", "dadosnotanfe",
     [](auto& c) {
         // The path points at a file under ZUNFE_BIN_DIR, so the file read succeeds and the
         // failure comes from dadosnotanfe.
         ArquivarXml(c, {kXmlAutorizada, false, ZUNFE_BIN_DIR "/Schemas/nfe_v4.00.xsd", "S", "k"}, "55");
     },
     [](auto&) { return SqlFor::arquivarXmlRead(); }, "02",
     "Erro ao tentar buscar registro na tabela [dadosnotanfe]. Script:", ".Erro: "},
};

// Rebuilds the inconsistency folding seen in HistoryAndInconsistencyTextsAreFolded: single quotes
// removed, then a cut to 500 UTF-8 characters.
std::string WithoutQuotes(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\''), text.end());
    return Utf8Left(text, 500);
}

// Rebuilds the history folding: every quote doubled, then the result cut to 254 characters if it
// exceeds 255. Because the length check runs after doubling, 200 characters with 60 quotes become
// 260, which is cut to 254.
std::string QuotesDoubled(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return Utf8Length(out) > 255 ? Utf8Left(out, 254) : out;
}

// The backend's error message varies by engine and version. It is read back from the log line and
// reused to build the expected inconsistency and history texts, both of which are error followed
// by SQL with no separator.
TEST_P(RecordOperations, DatabaseErrorsAreRecorded) {
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.name);
        // A fresh database per case, because the previous case dropped one of its tables.
        db = std::make_unique<ErpDatabase>(GetParam());
        // PostgreSQL refuses to drop a table that other objects depend on unless CASCADE is given.
        // SQLite's DROP TABLE has no such clause, so it is added only for PostgreSQL.
        db->Exec(std::string("drop table ") + c.dropped +
                 (GetParam() == Backend::Postgres ? " cascade" : ""));
        c.call(ctx());
        const std::string sql = c.sql(db->dialect);
        const std::string head = std::string(c.prefix) + sql + c.separator;
        const std::vector<std::string> log = db->LogLines();
        // rfind(head, 0) == 0 is a prefix test. The matching line may sit anywhere in the log,
        // since an operation can log more than one line.
        auto line = std::find_if(log.begin(), log.end(), [&](auto& l) { return l.rfind(head, 0) == 0; });
        // On failure, the last log line is printed to show what was written instead.
        ASSERT_NE(line, log.end()) << "log: " << (log.empty() ? "" : log.back());
        // Whatever follows the expected head is the backend's error text.
        const std::string error = line->substr(head.size());
        EXPECT_FALSE(error.empty());
        if (c.code) {
            // Contains, not equality, because the operation may record further rows for order 55.
            EXPECT_THAT(Inconsistencies("55"),
                        Contains(std::string(c.code) + "|" + WithoutQuotes(error + sql)));
            EXPECT_THAT(History("55"), Contains(QuotesDoubled(error + sql)));
        } else {
            EXPECT_EQ(S("select count(*) from inconsistencianfe"), "0");
            EXPECT_EQ(S("select count(*) from historiconfe"), "0");
        }
    }
}

// With NOTA_ELETRONICA_XML dropped, a cancellation archived with the setting on reaches the insert
// and fails there. That failure writes one log line and one history line, but no inconsistency.
TEST_P(RecordOperations, ArchiveInsertFailureWritesHistoryAndLog) {
    TempDir dir;
    WriteFile(dir / "a.xml", "<x/>");
    db->Exec(std::string("drop table NOTA_ELETRONICA_XML"));
    ArquivarXml(ctx(), {kXmlCancelamento, true, (dir / "a.xml").string(), "S", "k"}, "55");
    const std::string sql = SqlFor::arquivarXmlInsert(db->dialect);
    const std::string head =
        "Erro ao tentar atualizar gravar a Nota Eletronica no Banco. Script:" + sql + ".Erro: ";
    ASSERT_EQ(db->LogLines().size(), 1u);
    const std::string error = db->LogLines()[0].substr(head.size());
    // Both sides are the same text unless the line failed to start with head. This checks the
    // fixed part of the line.
    EXPECT_EQ(db->LogLines()[0], head + error);
    // The history text is folded like every other history text: error and SQL joined, quotes
    // doubled, length capped.
    EXPECT_EQ(History("55"), std::vector<std::string>{QuotesDoubled(error + sql)});
    EXPECT_EQ(S("select count(*) from inconsistencianfe"), "0");
}

// An order number that is not digits only never reaches a statement.
TEST_P(RecordOperations, OrderNumberMustBeDigitsOnly) {
    // Rows that a statement built from the hostile order number could touch. They are read back
    // afterwards to prove nothing changed.
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe) values (130, 'S', '1')");
    db->Exec("insert into dadosnotanfe (numord, nnf, femail) values (130, 1, 0)");
    const std::string hostile = "130 or 1=1";
    DeleteQueueRow(ctx(), hostile, "", "S");
    UpdateQueueState(ctx(), "2", "1", hostile, "", "S");
    GravarFlagEmail(ctx(), "1", hostile);
    InsertHistory(ctx(), "x", hostile);
    // The refused validation still returns true, the same default as for an empty order number.
    EXPECT_TRUE(ValidateSpecialRegime(ctx(), "1); drop table filanfe; --"));
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 130"), "1");
    EXPECT_EQ(S("select femail from dadosnotanfe where numord = 130"), "0");
    EXPECT_EQ(S("select count(*) from historiconfe"), "0");
    const std::vector<std::string> log = db->LogLines();
    // Five calls and five log lines: each refusal logs once, and no call writes a history or
    // inconsistency row.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0],
              "Erro ao tentar excluir registro na tabela [filanfe]. Erro: campo numOrd inválido (somente "
              "dígitos): [130 or 1=1].");
    EXPECT_EQ(log[4],
              "Erro ao tentar validar regime especial. Erro: campo numOrd inválido (somente dígitos): [1); "
              "drop table filanfe; --].");

    // Values written unquoted are refused the same way, with the operation's code.
    db->Exec("insert into complementonfsaida (numord) values (130)");
    // Order 130 is valid, but the protocol is pasted unquoted into the statement, so it must be
    // digits too. Here the refusal can be recorded as inconsistency G14 against the order.
    UpdateCancelProtocol(ctx(), "130", "S", "1 or 1=1", std::nullopt);
    EXPECT_EQ(S("select numeroprotocolocancelamento from complementonfsaida where numord = 130"), "<null>");
    // The column stays null and one G14 row holds the refusal text.
    EXPECT_EQ(Inconsistencies("130"),
              std::vector<std::string>{
                  "G14|Erro ao tentar atualizar registro de protocolo de cancelamento na tabela "
                  "[complementonfsaida]. Erro: campo numeroprotocolocancelamento inválido "
                  "(somente dígitos): [1 or 1=1]."});
}

// BackendName gives the test-name suffixes, e.g. Db/RecordOperations.EmailFlag/Sqlite and
// .../Postgres.
INSTANTIATE_TEST_SUITE_P(Db, RecordOperations, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

// Oracle receives its date-time parameters as "dd/mm/yyyy hh:nn:ss" text for to_date().
TEST(SqlCommand, DateParameterAsTheOracleStatementsExpect) {
    // A SQLite session is used with the Oracle dialect. The date parameter, bound as text, lands
    // in the text column historico, where its exact form can be read back.
    SqliteErp erp;
    soci::session sql(soci::sqlite3, erp.nomeBd());
    // 2 January 2024 03:04:05 is expected to become "02/01/2024 03:04:05", day before month.
    SqlCommand(sql, "insert into historiconfe (numord, historico) values (1, :_dataOcorrencia)")
        .Date("_dataOcorrencia", Tm(2024, 1, 2, 3, 4, 5), Dialect(DbKind::Oracle))
        .Execute();
    // nullopt binds a null, so the historico column reads back as "<null>".
    SqlCommand(sql, "insert into historiconfe (numord, historico) values (2, :_dataOcorrencia)")
        .Date("_dataOcorrencia", std::nullopt, Dialect(DbKind::Oracle))
        .Execute();
    EXPECT_EQ(erp.Scalar("select historico from historiconfe where numord = 1"), "02/01/2024 03:04:05");
    EXPECT_EQ(erp.Scalar("select historico from historiconfe where numord = 2"), "<null>");
}

// BuildBranchList splits on commas, quotes each branch and doubles any embedded quote. It returns
// its first result for every later call until ClearBranchListCache.
TEST(BuildBranchList, QuotesTheBranchesAndKeepsTheFirstListUntilCleared) {
    ClearBranchListCache();
    EXPECT_EQ(BuildBranchList("01,02"), "( '01', '02' )");
    // Still the cached "01,02" list; the "7" passed here is ignored.
    EXPECT_EQ(BuildBranchList("7"), "( '01', '02' )");
    ClearBranchListCache();
    EXPECT_EQ(BuildBranchList("7"), "( '7' )");
    ClearBranchListCache();
    // The quote inside "0'2" is doubled, giving '0''2'.
    EXPECT_EQ(BuildBranchList("01,0'2"), "( '01', '0''2' )");
    // Cleared on the way out as well, so the cached list cannot reach later tests.
    ClearBranchListCache();
}

// KeyModeConflict(key digit, mode digit) is checked over all 49 pairs of digits 1 to 7 against the
// 16 listed pairs. Every other pair must be false.
TEST(KeyModeConflict, OnlyTheListedPairs) {
    const std::string conflicts[] = {"14", "15", "16", "17", "45", "46", "47", "54",
                                     "56", "57", "61", "64", "65", "71", "74", "75"};
    int count = 0;
    // The key digit comes first in each pair, so "14" means key 1 with mode 4.
    for (char key : std::string("1234567"))
        for (char mode : std::string("1234567")) {
            const std::string pair{key, mode};
            const bool expected =
                std::find(std::begin(conflicts), std::end(conflicts), pair) != std::end(conflicts);
            EXPECT_EQ(KeyModeConflict(std::string(1, key), std::string(1, mode)), expected) << pair;
            count += expected;
        }
    // Confirms the loop met all 16 listed pairs, so a mistyped entry in the list cannot go
    // unnoticed.
    EXPECT_EQ(count, 16);
    EXPECT_FALSE(KeyModeConflict("4", "1"));
    // Order matters: (1, 4) conflicts while (4, 1) does not.
    EXPECT_TRUE(KeyModeConflict("1", "4"));
}

}  // namespace
}  // namespace zunfe::test
