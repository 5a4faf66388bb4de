// The common queue selection: the SQL Server and Oracle texts character for
// character, and the same builder run on a real SQLite and PostgreSQL ERP.
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/record_tables.h"
#include "db/erp_backend.h"
#include "db/record_operations.h"
#include "workers/queue_selection.h"

namespace zunfe::test {
namespace {

// One dialect case. When `oracle` is nullptr, the Oracle text must equal the SQL Server text.
struct GoldenCase {
    QueueWorker worker;
    const char* filial;
    const char* faixa;
    const char* sqlServer;
    const char* oracle;  // nullptr: the same text
};

// filial "01,02" becomes "( '01', '02' )", and an empty filial drops the branch clause. A faixa
// filters on the last digit of numord: right(numord, 1) on SQL Server and substr(numord, -1, 1) on
// Oracle. Only that clause differs between the dialects, and the Oracle texts keep getdate(). The
// states are Envio '1', Cancelamento '4', Inutilizacao '3' and Contingencia '5' or 'Z'. Only Envio
// and Contingencia select sitanterior. Irregular spacing such as "statusfilanfe)and" is matched
// literally.
const GoldenCase kGolden[] = {
    {QueueWorker::Envio, "01", "",
     "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( '1' ) and filial in ( "
     "'01' ) "
     "and filial not in(select filial from statusfilanfe) and (datahoraenvio is null or datahoraenvio <= "
     "getdate())  order by dataprocessamentonfe",
     nullptr},
    {QueueWorker::Envio, "", "1,3,5",
     "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( '1' ) and filial not "
     "in(select filial from statusfilanfe) and (datahoraenvio is null or datahoraenvio <= getdate())  and "
     "right(numord, 1) in ( 1,3,5) order by dataprocessamentonfe",
     "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( '1' ) and filial not "
     "in(select filial from statusfilanfe) and (datahoraenvio is null or datahoraenvio <= getdate())  and "
     "substr(numord, -1, 1) in ( 1,3,5) order by dataprocessamentonfe"},
    {QueueWorker::Cancelamento, "01,02", "",
     "select numord, tiponfe, filial from filanfe where situacaonfe = '4' and filial in ( '01', '02' ) and "
     "filial "
     "not in(select filial from statusfilanfe) and (datahoraenvio is null or datahoraenvio <= getdate()) "
     "order by "
     "dataprocessamentonfe",
     nullptr},
    {QueueWorker::Cancelamento, "", "0",
     "select numord, tiponfe, filial from filanfe where situacaonfe = '4' and filial not in(select filial "
     "from "
     "statusfilanfe) and (datahoraenvio is null or datahoraenvio <= getdate()) and right(numord, 1) in ( 0) "
     "order "
     "by dataprocessamentonfe",
     "select numord, tiponfe, filial from filanfe where situacaonfe = '4' and filial not in(select filial "
     "from "
     "statusfilanfe) and (datahoraenvio is null or datahoraenvio <= getdate()) and substr(numord, -1, 1) in "
     "( 0) "
     "order by dataprocessamentonfe"},
    {QueueWorker::Inutilizacao, "01", "",
     "select numord, tiponfe, filial from filanfe where situacaonfe = '3' and filial in ( '01' ) and filial "
     "not "
     "in(select filial from statusfilanfe) and (datahoraenvio is null or datahoraenvio <= getdate()) order "
     "by "
     "dataprocessamentonfe",
     nullptr},
    {QueueWorker::Inutilizacao, "", "",
     "select numord, tiponfe, filial from filanfe where situacaonfe = '3' and filial not in(select filial "
     "from "
     "statusfilanfe) and (datahoraenvio is null or datahoraenvio <= getdate())  order by "
     "dataprocessamentonfe",
     nullptr},
    {QueueWorker::Contingencia, "01", "2",
     "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( '5','Z' ) and filial "
     "in ( "
     "'01' ) and filial not in(select filial from statusfilanfe)and (datahoraenvio is null or datahoraenvio "
     "<= "
     "getdate())  and right(numord, 1) in ( 2) order by dataprocessamentonfe",
     "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( '5','Z' ) and filial "
     "in ( "
     "'01' ) and filial not in(select filial from statusfilanfe)and (datahoraenvio is null or datahoraenvio "
     "<= "
     "getdate())  and substr(numord, -1, 1) in ( 2) order by dataprocessamentonfe"},
    {QueueWorker::Contingencia, "", "",
     "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( '5','Z' ) and filial "
     "not "
     "in(select filial from statusfilanfe) and (datahoraenvio is null or datahoraenvio <= getdate())  order "
     "by "
     "dataprocessamentonfe",
     nullptr},
};

TEST(QueueSelection, SqlServerAndOracleTexts) {
    const Dialect sqlServer(DbKind::SqlServer), oracle(DbKind::Oracle);
    for (const GoldenCase& c : kGolden) {
        // Cleared so that no case reuses a branch list built for an earlier case.
        ClearBranchListCache();
        EXPECT_EQ(QueueSelectionSql(c.worker, sqlServer, c.filial, c.faixa), c.sqlServer);
        EXPECT_EQ(QueueSelectionSql(c.worker, oracle, c.filial, c.faixa), c.oracle ? c.oracle : c.sqlServer);
    }
}

// The range is spliced into the SQL unquoted, as the golden texts show, so only digits separated
// by single commas are accepted. A space, a leading or trailing comma, letters and semicolons each
// raise std::invalid_argument with "Faixa de numord inválida" in its message.
TEST(QueueSelection, RangeThatIsNotDigitsAndCommasIsRefused) {
    const Dialect sqlServer(DbKind::SqlServer);
    for (const char* faixa : {"1);delete from filanfe;--", "1, 3", "1,", "a", ",2", "1;2"}) {
        try {
            QueueSelectionSql(QueueWorker::Envio, sqlServer, "", faixa);
            ADD_FAILURE() << "accepted: " << faixa;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("Faixa de numord inválida"), std::string::npos) << e.what();
        }
    }
}

// A local time as the ERP's date columns hold it, `minutes` from now.
std::string LocalTime(int minutes) {
    // A shift in minutes becomes seconds on the current time_t. For example, -1 gives the local
    // time one minute ago as "YYYY-MM-DD HH:MM:SS".
    const std::time_t t = std::time(nullptr) + minutes * 60;
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Each test seeds the same rows on a fresh database of the given backend, with branch '02'
// blocked.
class QueueOnDatabase : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        db = std::make_unique<ErpDatabase>(GetParam());
        struct Row {
            int numord;
            const char* tipo;
            const char* situacao;
            const char* sitanterior;
            const char* filial;
            // The value is appended after a fixed "0", so it must stay between 0 and 9; it alone
            // decides the processing order.
            int second;              // dataprocessamentonfe 2024-01-01 10:00:<second>
            std::string envio = "";  // datahoraenvio; empty for null
        };
        // Envio sees the state '1' rows 11, 12, 13, 14, 15 and 22. It excludes 14, which is due
        // later, and 15, whose branch is blocked. The rest come in seconds order: 12 (1), 13 (2),
        // 11 (3), 22 (4). Row 12 was due in 2020, so it counts as due.
        const Row rows[] = {
            {11, "S", "1", "C", "01", 3},
            {12, "E", "1", nullptr, "01", 1, "2020-01-01 00:00:00"},
            {13, "S", "1", nullptr, "03", 2},
            {14, "S", "1", nullptr, "01", 0, LocalTime(10)},  // due in ten minutes
            {15, "S", "1", nullptr, "02", 0},                 // blocked branch
            {22, "S", "1", nullptr, "01", 4, LocalTime(-1)},
            {16, "S", "4", nullptr, "01", 0},
            {25, "S", "4", nullptr, "02", 0},  // blocked branch
            {17, "E", "3", nullptr, "01", 0},
            {18, "S", "5", nullptr, "01", 5},
            {19, "S", "Z", "5", "01", 6},
            {20, "S", "2", "1", "01", 0},  // in progress: nobody selects it
        };
        for (const Row& r : rows) {
            db->Exec(
                "insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial, "
                "dataprocessamentonfe, "
                "datahoraenvio) values (" +
                std::to_string(r.numord) + ", '" + r.tipo + "', '" + r.situacao + "', " +
                (r.sitanterior ? "'" + std::string(r.sitanterior) + "'" : "null") + ", '" + r.filial +
                "', '2024-01-01 10:00:0" + std::to_string(r.second) + "', " +
                (r.envio.empty() ? "null" : "'" + r.envio + "'") + ")");
        }
        db->Exec("insert into statusfilanfe (filial, SITUACAOFILANFE) values ('02', 1)");
    }
    // Returns the numords in the order the selection gave them, so the expectations also check the
    // ordering.
    std::vector<std::string> Numords(QueueWorker worker, const std::string& filial,
                                     const std::string& faixa) {
        ClearBranchListCache();
        std::vector<std::string> out;
        for (const QueueRow& r : SelectQueueRows(db->Context(), worker, filial, faixa))
            out.push_back(r.numord);
        return out;
    }

    std::unique_ptr<ErpDatabase> db;
};

struct SelectionCase {
    QueueWorker worker;
    std::string filial, faixa;
    std::vector<std::string> numords;
};

// For example, branches "01,03" with range "1,3" keep 13 and 11 and drop 12 and 22 by their last
// digit. The range "0,2,4,6,8" keeps 12 and 22. Branch "02" is blocked, so it yields nothing
// although 15 is there. Contingencia takes 18 (second 5) before 19 (second 6).
const SelectionCase kSelections[] = {
    {QueueWorker::Envio, "", "", {"12", "13", "11", "22"}},
    {QueueWorker::Envio, "01", "", {"12", "11", "22"}},
    {QueueWorker::Envio, "03", "", {"13"}},
    {QueueWorker::Envio, "01,03", "1,3", {"13", "11"}},
    {QueueWorker::Envio, "", "0,2,4,6,8", {"12", "22"}},
    {QueueWorker::Envio, "02", "", {}},
    {QueueWorker::Cancelamento, "", "", {"16"}},
    {QueueWorker::Cancelamento, "02", "", {}},
    {QueueWorker::Inutilizacao, "", "", {"17"}},
    {QueueWorker::Inutilizacao, "01", "7", {"17"}},
    {QueueWorker::Contingencia, "01", "", {"18", "19"}},
    {QueueWorker::Contingencia, "", "9", {"19"}},
};

TEST_P(QueueOnDatabase, BranchRangeBlockedBranchesDueTimeAndOrder) {
    for (const SelectionCase& c : kSelections)
        EXPECT_EQ(Numords(c.worker, c.filial, c.faixa), c.numords)
            << static_cast<int>(c.worker) << " filial " << c.filial << " faixa " << c.faixa;

    // The row due in ten minutes is taken once its moment has come.
    db->Exec("update filanfe set datahoraenvio = '" + LocalTime(-1) + "' where numord = 14");
    EXPECT_EQ(Numords(QueueWorker::Envio, "01", ""), (std::vector<std::string>{"14", "12", "11", "22"}));
}

// Envio with branch "01" and range "1" leaves only row 11. A null sitanterior, as on row 18, comes
// back as an empty string.
TEST_P(QueueOnDatabase, RowsCarryTheirColumns) {
    ClearBranchListCache();
    const std::vector<QueueRow> envio = SelectQueueRows(db->Context(), QueueWorker::Envio, "01", "1");
    ASSERT_EQ(envio.size(), 1u);
    EXPECT_EQ(envio[0].numord, "11");
    EXPECT_EQ(envio[0].tiponfe, "S");
    EXPECT_EQ(envio[0].sitanterior, "C");
    EXPECT_EQ(envio[0].filial, "01");
    const std::vector<QueueRow> contingencia =
        SelectQueueRows(db->Context(), QueueWorker::Contingencia, "01", "");
    ASSERT_EQ(contingencia.size(), 2u);
    EXPECT_EQ(contingencia[0].sitanterior, "");
    EXPECT_EQ(contingencia[1].sitanterior, "5");
    const std::vector<QueueRow> inutilizacao =
        SelectQueueRows(db->Context(), QueueWorker::Inutilizacao, "01", "");
    ASSERT_EQ(inutilizacao.size(), 1u);
    EXPECT_EQ(inutilizacao[0].tiponfe, "E");
}

// Only row 16 matches, because 25 is on the blocked branch '02'. The event list shows the pump
// callback running before the row callback.
TEST_P(QueueOnDatabase, EachRowIsMarkedAfterThePump) {
    ClearBranchListCache();
    const std::vector<QueueRow> rows = SelectQueueRows(db->Context(), QueueWorker::Cancelamento, "01", "");
    MemoryPane pane;
    std::vector<std::string> events;
    const TableRows before = RecordRows(db->sql);
    ForEachQueueRow(
        rows, [&] { events.push_back("pump"); },
        [&](const QueueRow& row) {
            events.push_back(row.numord);
            MarkQueueRow(db->Context(), &pane, row, "01",
                         {.banner = "---------------------------CANCELAMENTO NORMAL--------------------",
                          .action = "cancelamento",
                          .history = "NFe selecionada para cancelamento com êxito",
                          .novo = "X",
                          .anterior = "4"});
        });
    EXPECT_EQ(events, (std::vector<std::string>{"pump", "16"}));
    EXPECT_EQ(Unstamped(pane.lines),
              (std::vector<std::string>{
                  "[TS OK] ---------------------------CANCELAMENTO NORMAL--------------------",
                  "[TS OK] Nota selecionada para cancelamento: 16. Tipo: S",
                  "[TS OK] Histórico gravado: 16. Tipo: S",
                  "[TS OK] Filanfe atualizada: 16. Tipo: S",
              }));
    // A changed row shows up as one removal and one addition: 16 moves from state 4 to X, and the
    // old state 4 goes into sitanterior. In the removed row, "-" stands for the null sitanterior.
    EXPECT_EQ(RowChanges(before, RecordRows(db->sql)),
              (std::set<std::string>{
                  "+historiconfe|16|NFe selecionada para cancelamento com êxito|1",
                  "-filanfe|16|S|4|-|01",
                  "+filanfe|16|S|X|4|01",
              }));
    EXPECT_TRUE(db->LogLines().empty());
}

// Runs the same cases on SQLite and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Db, QueueOnDatabase, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
