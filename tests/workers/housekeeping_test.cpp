// The housekeeping routines on a real SQLite and a real PostgreSQL ERP: stuck
// rows, the heartbeat row, the queue-block and certificate report; and the SQL
// Server and Oracle texts character for character.
#include "workers/housekeeping.h"

#include <chrono>

#include "db/erp_backend.h"
#include "db/record_operations.h"
#include "dfe/dfe_ssl.h"
#include "fixtures/test_pki.h"

namespace zunfe::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One fixed-text case: the label printed on failure, the SQL the builder produced, and the text it
// must equal character for character.
struct GoldenCase {
    const char* name;
    std::string built;
    const char* expected;
};

// The two dialects differ only in the age test and the due-time clause. SQL Server measures age
// with DateDiff(minute, ..., getdate()) and keeps "datahoraenvio <= getdate()". Oracle multiplies
// the SYSDATE difference by 24*60 to get minutes and has no due-time clause. The thresholds are
// more than 2 minutes without a protocol and more than 3 with a receipt. Spacing is checked as
// well, such as the double space after OR in the Oracle text.
TEST(HousekeepingSql, ServerTextsAreTheErps) {
    const Dialect sqlServer(DbKind::SqlServer), oracle(DbKind::Oracle);
    const GoldenCase cases[] = {
        {"stuck without protocol, SQL Server", HousekeepingSql::stuckWithoutProtocol(sqlServer),
         "select numord, tiponfe from filanfe where situacaonfe = '2' and sitanterior = '1' and ( numord in "
         "(select "
         "numord from complementonfsaida where numeroprotocolo = '0') OR numord in (select numord from "
         "complementonfentra where numeroprotocolo = '0')) and DateDiff(minute, dataprocessamentonfe, "
         "getdate()) > 2 "
         "and (datahoraenvio is null or datahoraenvio <= getdate())"},
        {"stuck without protocol, Oracle", HousekeepingSql::stuckWithoutProtocol(oracle),
         "select numord, tiponfe from filanfe where situacaonfe = '2' and sitanterior = '1' and ( numord in "
         "(select "
         "numord from complementonfsaida where numeroprotocolo = '0') OR  numord in (select numord from "
         "complementonfentra where numeroprotocolo = '0') ) and ((SYSDATE - dataprocessamentonfe) * (24*60)) "
         "> 2"},
        {"stuck with receipt, SQL Server", HousekeepingSql::stuckWithReceipt(sqlServer),
         "select numord from filanfe where situacaonfe in ( '2', 'Z') and sitanterior in ('1', '5') and "
         "numord in "
         "(select numord from complementonfsaida where numeroprotocolo = '0' and recibonfe <> '0') and "
         "DateDiff(minute, dataprocessamentonfe, getdate()) > 3 and (datahoraenvio is null or datahoraenvio "
         "<= "
         "getdate())"},
        {"stuck with receipt, Oracle", HousekeepingSql::stuckWithReceipt(oracle),
         "select numord from filanfe where situacaonfe in ( '2', 'Z') and sitanterior in ('1', '5') and "
         "numord in "
         "(select numord from complementonfsaida where numeroprotocolo = '0' and recibonfe <> '0') and "
         "((SYSDATE - "
         "dataprocessamentonfe) * (24*60)) > 3"},
        {"heartbeat", HousekeepingSql::heartbeat(),
         "UPDATE MONITORA_APLICATIVO SET CONTROLE = 1 WHERE NOME_APLICATIVO =:_NOME "},
        {"unblock with branch", HousekeepingSql::unblockQueue("( '01', '02' )"),
         "update statusfilanfe set SITUACAOFILANFE  = 0 where filial in ( '01', '02' )"},
        {"unblock without branch", HousekeepingSql::unblockQueue(""),
         "update statusfilanfe set SITUACAOFILANFE  = 0 "},
    };
    // All cases share one assertion, so the streamed name tells which case failed.
    for (const GoldenCase& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

// Runs once per Backend value, and SetUp gives every test a fresh ErpDatabase. The branch-list
// cache is cleared before and after each test so that no test starts from a list left by another.
class Housekeeping : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ClearBranchListCache();
        db = std::make_unique<ErpDatabase>(GetParam());
    }
    void TearDown() override { ClearBranchListCache(); }
    DbContext ctx() { return db->Context(); }
    // A null or missing result becomes the text "<null>", which the case tables use to mean that
    // no row was found.
    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<null>"); }
    // A date-time `minutes` from now (negative: in the past), in the database's own terms.
    std::string FromNow(int minutes) {
        const std::string m = std::to_string(minutes);
        if (GetParam() == Backend::Sqlite) return "datetime('now','localtime','" + m + " minutes')";
        return "(localtimestamp + interval '" + m + " minutes')";
    }
    // A queue row plus the complement row of its type.
    void QueueRow(int numord, const char* tipo, const char* sit, const char* ant, int age,
                  const char* protocolo, const char* recibo, const std::string& envio = "null") {
        const std::string n = std::to_string(numord);
        db->Exec(
            "insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial, dataprocessamentonfe, "
            "datahoraenvio) values (" +
            n + ", '" + tipo + "', '" + sit + "', '" + ant + "', '01', " + FromNow(-age) + ", " + envio +
            ")");
        db->Exec(std::string("insert into ") +
                 (tipo[0] == 'E' ? "complementonfentra" : "complementonfsaida") +
                 " (numord, situacaonfe, numeroprotocolo, recibonfe) values (" + n + ", '2', " + protocolo +
                 ", " + recibo + ")");
    }

    std::unique_ptr<ErpDatabase> db;
};

TEST_P(Housekeeping, StuckRowsAreReleasedOrReturned) {
    struct Case {
        int numord;
        const char *tipo, *sit, *ant;
        int age;
        const char *protocolo, *recibo;
        std::string envio;
        const char* queue;       // filanfe.situacaonfe afterwards, "<null>": row deleted
        const char* complement;  // complement state afterwards
        const char* receipt;     // complement receipt afterwards
        const char* returned;    // filaretornonfe tipoes|situacaonfe, "<null>": none
    };
    // Thirty minutes ahead, so row 104 is old enough to be stuck but not yet due.
    const std::string future = FromNow(30);
    // 101, 102 and 110 are over 2 minutes old with protocol '0': each leaves filanfe, its
    // complement becomes 'C' with receipt '0', and one return row is written. This holds for 102
    // even though it had a receipt. 103 is under the 2-minute threshold and 105 has a protocol.
    // 106 and 107 are older than 3 minutes with a receipt, so they go back to '5'. 108 is not past
    // 3 minutes, and 109 has no receipt.
    const Case cases[] = {
        {101, "S", "2", "1", 5, "0", "0", "null", "<null>", "C", "0", "S|C"},
        {102, "E", "2", "1", 5, "0", "351000000000102", "null", "<null>", "C", "0", "E|C"},
        {110, "s", "2", "1", 5, "0", "0", "null", "<null>", "C", "0", "S|C"},  // type upper-cased
        {103, "S", "2", "1", 1, "0", "0", "null", "2", "2", "0", "<null>"},    // too recent
        {104, "S", "2", "1", 5, "0", "0", future, "2", "2", "0", "<null>"},    // due later
        {105, "S", "2", "1", 5, "135260000000105", "351000000000105", "null", "2", "2", "351000000000105",
         "<null>"},
        {106, "S", "Z", "5", 5, "0", "351000000000106", "null", "5", "2", "351000000000106", "<null>"},
        {107, "S", "2", "5", 5, "0", "351000000000107", "null", "5", "2", "351000000000107", "<null>"},
        {108, "S", "Z", "5", 2, "0", "351000000000108", "null", "Z", "2", "351000000000108",
         "<null>"},                                                          // too recent
        {109, "S", "Z", "5", 5, "0", "0", "null", "Z", "2", "0", "<null>"},  // no receipt
    };
    // All rows are seeded first, so a single release pass sees every case at once.
    for (const Case& c : cases)
        QueueRow(c.numord, c.tipo, c.sit, c.ant, c.age, c.protocolo, c.recibo, c.envio);
    // 102 had already been answered once: its return row is updated, not doubled.
    db->Exec("insert into filaretornonfe (numord, tipoes, situacaonfe) values (102, 'E', 'B')");

    // One pass only; each row's outcome is checked separately below.
    AjustarNotasPresas(ctx());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.numord);
        const std::string n = std::to_string(c.numord);
        // Uses the same first-letter rule as QueueRow to find the row's complement table.
        const std::string table = c.tipo[0] == 'E' ? "complementonfentra" : "complementonfsaida";
        EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + n), c.queue);
        EXPECT_EQ(S("select situacaonfe from " + table + " where numord = " + n), c.complement);
        // The receipt is read back as text so it can be compared directly with the case string.
        EXPECT_EQ(S("select cast(recibonfe as varchar(20)) from " + table + " where numord = " + n),
                  c.receipt);
        // Expecting exactly one row proves that 102's existing 'B' return row was updated rather
        // than duplicated. A leading '<' marks the "<null>" no-row case.
        EXPECT_EQ(S("select count(*) from filaretornonfe where numord = " + n),
                  c.returned[0] == '<' ? "0" : "1");
        // The || concatenation works on both backends, and it yields "<null>" when the note has no
        // return row.
        EXPECT_EQ(S("select tipoes || '|' || situacaonfe from filaretornonfe where numord = " + n),
                  c.returned);
    }
    // The incoming note touched its own complement table only.
    EXPECT_EQ(S("select count(*) from complementonfsaida where numord = 102"), "0");
}

// With filaretornonfe gone, releasing row 101 fails partway, and the error must propagate out of
// AjustarNotasPresas instead of being swallowed.
TEST_P(Housekeeping, AnErrorInTheReleaseReachesTheCycle) {
    db->Exec("drop table filaretornonfe");
    QueueRow(101, "S", "2", "1", 5, "0", "0");
    EXPECT_THROW(AjustarNotasPresas(ctx()), std::exception);
}

// A second row named 'outro' shows that only the row matching the given name is set.
TEST_P(Housekeeping, HeartbeatSetsTheNamedRowOnEachTick) {
    db->Exec("insert into MONITORA_APLICATIVO (NOME_APLICATIVO, CONTROLE) values ('zunfe-01', 0)");
    db->Exec("insert into MONITORA_APLICATIVO (NOME_APLICATIVO, CONTROLE) values ('outro', 0)");
    const std::string row = "select CONTROLE from MONITORA_APLICATIVO where NOME_APLICATIVO = ";
    // The outside monitor clears the column between two ticks; each tick sets it again.
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        AtualizarMonitoramento(ctx(), "zunfe-01", "erpuser");
        EXPECT_EQ(S(row + "'zunfe-01'"), "1");
        EXPECT_EQ(S(row + "'outro'"), "0");
        db->Exec("update MONITORA_APLICATIVO set CONTROLE = 0");
    }
    // An empty name matches no seeded row, so no row ends at 1. Neither this call nor the ticks
    // may write a log line.
    AtualizarMonitoramento(ctx(), "", "erpuser");
    EXPECT_EQ(S("select count(*) from MONITORA_APLICATIVO where CONTROLE = 1"), "0");
    EXPECT_TRUE(db->LogLines().empty());
}

// With the table dropped the heartbeat must not throw. Instead it writes exactly one log line and
// one history row.
TEST_P(Housekeeping, AFailedHeartbeatIsRecordedAndReturns) {
    db->Exec("drop table MONITORA_APLICATIVO");
    // The same statement text that the golden test fixes for HousekeepingSql::heartbeat().
    const std::string sql = "UPDATE MONITORA_APLICATIVO SET CONTROLE = 1 WHERE NOME_APLICATIVO =:_NOME ";
    EXPECT_NO_THROW(AtualizarMonitoramento(ctx(), "zunfe-01", "erpuser"));
    const auto lines = db->LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].rfind(
            "Erro ao tentar atualizar a tabela de monitoramento de aplicativo. Script:" + sql + ".Erro: ", 0),
        0u)
        << lines[0];
    // Adding 7 skips the seven characters of ".Erro: ", leaving the database's own message.
    const std::string message = lines[0].substr(lines[0].find(".Erro: ") + 7);
    std::string lower = message;
    // Lower-cased so the check does not depend on how the backend capitalises the table name in
    // its message.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_THAT(lower, HasSubstr("monitora_aplicativo"));
    // The history line: numord 1, the database user, the message followed directly by the statement.
    EXPECT_EQ(S("select usuario from historiconfe where numord = 1"), "erpuser");
    // The history text is the message followed directly by the statement, cut to 255 characters; a
    // 300-character result keeps its first 255.
    EXPECT_EQ(S("select historico from historiconfe where numord = 1"), (message + sql).substr(0, 255));
}

// Adds a TDFeSSL on top of the database fixture, and Carregar must run before Verificar. Each case
// loads its own PFX and password.
class FilaCertificado : public Housekeeping {
  protected:
    void Carregar(const std::filesystem::path& pfx, const std::string& senha) {
        ssl.SetSSLLib(TSSLLib::libOpenSSL);
        ssl.SetArquivoPFX(pfx.string());
        ssl.SetSenha(senha);
    }
    // `agora` defaults to the current time; tests pass a later moment to make a certificate count
    // as expired.
    std::vector<std::string> Verificar(const std::string& filial, Clock::time_point agora = Clock::now()) {
        // Cleared before every call because the cases switch filial from one call to the next.
        ClearBranchListCache();
        MemoryPane pane;
        VerificarFilaCertificado(ssl, ctx(), filial, &pane, agora);
        // The texts after the time stamp.
        for (std::string& line : pane.lines) line = line.substr(std::string("[dd/mm/yyyy hh:nn:ss").size());
        // The stamp pattern is 20 characters long, so each returned line starts with the space
        // before "Ok]" or "Atenção]".
        return pane.lines;
    }
    TDFeSSL ssl;
};

// Each case flags at most one branch and then expects a single pane line and the number of flagged
// rows left. A blocked branch inside the filial list, or any blocked branch when filial is empty,
// reports the queue as blocked and clears the flag. A branch outside the list stays flagged and
// the queue reads as released.
TEST_P(FilaCertificado, ReportsABlockedQueueAndClearsTheFlag) {
    Carregar(SharedTestPki().companyPfx, SharedTestPki().pfxPassword);
    const std::string liberada = " Ok] ****** Fila liberada ******",
                      bloqueada = " Atenção] ***** Fila bloqueada ******";
    struct Case {
        const char* name;
        const char* blocked;  // branch with a statusfilanfe row, "" for none
        std::string filial;
        std::string line;
        const char* flaggedAfter;  // statusfilanfe rows still flagged
    };
    const Case cases[] = {
        {"no blocked branch", "", "01", liberada, "0"},
        {"own branch blocked", "01", "01", bloqueada, "0"},
        {"own branch among several", "02", "01,02", bloqueada, "0"},
        {"another branch blocked", "03", "01,02", liberada, "1"},
        {"any branch without a branch setting", "03", "", bloqueada, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->Exec("delete from statusfilanfe");
        // The values are positional: the branch, then SITUACAOFILANFE set to 1.
        if (*c.blocked) db->Exec(std::string("insert into statusfilanfe values ('") + c.blocked + "', 1)");
        EXPECT_THAT(Verificar(c.filial), ElementsAre(c.line));
        EXPECT_EQ(S("select count(*) from statusfilanfe where SITUACAOFILANFE <> 0"), c.flaggedAfter);
    }
    EXPECT_TRUE(db->LogLines().empty());
}

// An expired certificate adds its line after the queue line on every call, not just the first. For
// the valid certificate, the expiry instant itself still counts as valid, and one second later it
// counts as expired.
TEST_P(FilaCertificado, ReportsAnExpiredCertificateEveryCycle) {
    const std::string liberada = " Ok] ****** Fila liberada ******";
    const std::string vencido = " Ok] *********** CERTIFICADO VENCIDO ***********";
    Carregar(SharedTestPki().expiredPfx, SharedTestPki().pfxPassword);
    EXPECT_THAT(Verificar(""), ElementsAre(liberada, vencido));
    EXPECT_THAT(Verificar(""), ElementsAre(liberada, vencido));

    Carregar(SharedTestPki().companyPfx, SharedTestPki().pfxPassword);
    EXPECT_THAT(Verificar(""), ElementsAre(liberada));
    // The same certificate once the clock has passed its expiry.
    const auto depois = ssl.CertDataVenc() + std::chrono::seconds(1);
    EXPECT_THAT(Verificar("", depois), ElementsAre(liberada, vencido));
    EXPECT_THAT(Verificar("", ssl.CertDataVenc()), ElementsAre(liberada));
    EXPECT_TRUE(db->LogLines().empty());
}

// Both log lines share the statusfilanfe prefix. The first comes from the call with the wrong
// password, whose statement has no where clause, and it must not contain the password. The second
// comes from the call with filial '01' after the table was dropped, so its statement carries
// "where filial in ( '01' )".
TEST_P(FilaCertificado, ErrorsGoToTheGeneralLog) {
    const std::string prefix = "Erro ao tentar atualizar registro na tabela [statusfilanfe]. Script:";
    // A certificate that cannot be opened: the queue was still checked.
    Carregar(SharedTestPki().companyPfx, "senha-errada-123");
    EXPECT_THAT(Verificar(""), ElementsAre(" Ok] ****** Fila liberada ******"));
    // The queue table missing: nothing in the pane.
    db->Exec("drop table statusfilanfe");
    EXPECT_TRUE(Verificar("01").empty());

    const auto lines = db->LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(prefix + "update statusfilanfe set SITUACAOFILANFE  = 0 .Erro: ", 0), 0u)
        << lines[0];
    EXPECT_THAT(lines[0], ::testing::Not(HasSubstr("senha-errada-123")));
    EXPECT_EQ(
        lines[1].rfind(
            prefix + "update statusfilanfe set SITUACAOFILANFE  = 0 where filial in ( '01' ).Erro: ", 0),
        0u)
        << lines[1];
}

// Each suite runs on SQLite and PostgreSQL, and BackendName names the instances.
INSTANTIATE_TEST_SUITE_P(Erp, Housekeeping, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Erp, FilaCertificado, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
