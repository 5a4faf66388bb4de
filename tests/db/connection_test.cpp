// Connecting to SQLite and PostgreSQL ERP databases, the schema probes and their lines.
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "db/connection.h"
#include "db/record_operations.h"
#include "erp_backend.h"

namespace zunfe::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The log line without its "[dd/mm/yyyy hh:nn:ss" head, which must be there.
std::string Unstamped(const std::string& line) {
    // The stamp "[dd/mm/yyyy hh:nn:ss" takes exactly 20 characters, so substr(20) leaves " ERRO]
    // …" with its leading blank. A short line comes back whole so that substr cannot throw. A
    // missing stamp only fails the expectation and the line is still returned.
    static const std::regex kStamp(R"(^\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
    EXPECT_TRUE(std::regex_search(line, kStamp)) << line;
    return line.size() < 20 ? line : line.substr(20);
}

// Each test gets a fresh ERP database of the parameter's backend with its session closed, so that
// ConnectDatabase does the opening. The process-wide schema-checked flag is cleared before and
// after each test, so that one test's probe result cannot carry into the next.
class Connection : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        db = std::make_unique<ErpDatabase>(GetParam());
        db->sql.close();
        ResetSchemaChecked();
        // The general log writes both to a file in a temporary folder and to a memory pane, and
        // the tests compare the two.
        geral.file = (logDir / "ZUNFeGeral.txt").string();
        geral.pane = &pane;
    }
    void TearDown() override { ResetSchemaChecked(); }

    // Splits the file on CRLF only; text after the last CRLF is dropped. A file that was never
    // created means nothing was logged and gives an empty list.
    std::vector<std::string> FileLines() const {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(geral.file)) return lines;
        const std::string text = ReadFile(geral.file);
        std::size_t start = 0;
        for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
            lines.push_back(text.substr(start, at - start));
        return lines;
    }
    // Uses its own admin session because db->sql is kept closed. The PostgreSQL drop cascades so
    // that objects depending on the table cannot stop it.
    void Drop(const std::string& table, const std::string& column = "") {
        soci::session admin;
        if (GetParam() == Backend::Sqlite)
            admin.open(soci::sqlite3, "db=" + db->sqlite->nomeBd());
        else
            admin.open(soci::postgresql, db->settings.connectionString);
        admin << (column.empty() ? "drop table " + table + (GetParam() == Backend::Postgres ? " cascade" : "")
                                 : "alter table " + table + " drop column " + column);
    }

    std::unique_ptr<ErpDatabase> db;
    TempDir logDir;
    ActivityLog geral;
    MemoryPane pane;
    // The build folder, which holds what the probes look for; one test swaps in an empty folder.
    const std::filesystem::path programFolder = ZUNFE_BIN_DIR;
};

// Walks the flag's life: the first connect probes and logs nothing. A connect on an open session
// checks nothing. A reconnect after a disconnect skips the probes because the flag is still set.
// Only after the flag is cleared does the dropped table show up, as one line in the file and one
// in the pane.
TEST_P(Connection, ConnectsOnceAndProbesOncePerProcess) {
    ASSERT_TRUE(ConnectDatabase(db->sql, db->settings, geral, programFolder));
    EXPECT_TRUE(db->sql.is_connected());
    EXPECT_TRUE(SchemaChecked());
    EXPECT_TRUE(FileLines().empty());
    EXPECT_TRUE(pane.lines.empty());
    // Open already: nothing is checked, whatever has happened to the schema.
    Drop("DADOSITEMTRIBUTOS");
    EXPECT_TRUE(ConnectDatabase(db->sql, db->settings, geral, programFolder));
    // A later connect of the same process sends no probe either.
    EXPECT_TRUE(DisconnectDatabase(db->sql, db->settings.tipoBd, geral.file));
    EXPECT_FALSE(db->sql.is_connected());
    EXPECT_TRUE(ConnectDatabase(db->sql, db->settings, geral, programFolder));
    EXPECT_TRUE(FileLines().empty());
    // A new process (the flag cleared) finds the missing table.
    db->sql.close();
    ResetSchemaChecked();
    EXPECT_FALSE(ConnectDatabase(db->sql, db->settings, geral, programFolder));
    ASSERT_EQ(FileLines().size(), 1u);
    EXPECT_EQ(Unstamped(FileLines()[0]), " ERRO] Erro na base de dados falta a tabela DADOSITEMTRIBUTOS. ");
    ASSERT_EQ(pane.lines.size(), 1u);
    EXPECT_EQ(Unstamped(pane.lines[0]), " ERRO] Erro na base de dados falta a tabela DADOSITEMTRIBUTOS. ");
    // One run of the probes, failures and all, is enough for the process.
    EXPECT_TRUE(SchemaChecked());
}

// Only the function's line appears although a table is missing too, so a missing function ends the
// probes before the table checks. On SQLite the function is a view, hence drop view. The flag
// stays unset, so the next connect probes again.
TEST_P(Connection, AMissingValidationFunctionStopsTheProbes) {
    Drop("DADOSITEMTRIBUTOS");
    if (GetParam() == Backend::Sqlite) {
        soci::session admin(soci::sqlite3, "db=" + db->sqlite->nomeBd());
        admin << "drop view fValidaRegimeEspecial";
    } else {
        PostgresServer::Shared().Exec(db->pgName, "drop function fValidaRegimeEspecial");
    }
    EXPECT_FALSE(ConnectDatabase(db->sql, db->settings, geral, programFolder));
    ASSERT_EQ(FileLines().size(), 1u);
    EXPECT_EQ(Unstamped(FileLines()[0]),
              " ERRO] Erro na base de dados falta a function fValidaRegimeEspecial. ");
    EXPECT_EQ(pane.lines.size(), 1u);
    EXPECT_FALSE(SchemaChecked());
}

// Four tables and 21 columns are dropped, and the program folder lacks the schema file, which adds
// the final "Esquema desatualizado." line for 26 lines in all. The expected order is the probes'
// order, not the drop order, and some probes write "falta coluna" without the article.
TEST_P(Connection, EveryMissingObjectHasItsLine) {
    for (const char* table :
         {"DADOSNOTATRIBUTOS", "DADOSITEMTRIBUTOS", "DADOSAUTORIZACAOXML", "DADOSOBSERVACAO"})
        Drop(table);
    const std::pair<const char*, const char*> columns[] = {{"DADOSNOTANFE", "VBCIRRF"},
                                                           {"DADOSNOTANFE", "VIRRF"},
                                                           {"DADOSNOTANFE", "QBCMONORET"},
                                                           {"DADOSNOTANFE", "LOGODANFE"},
                                                           {"FILANFE", "DATAHORAENVIO"},
                                                           {"DADOSITEMNFE", "XNEMP"},
                                                           {"DADOSITEMNFE", "VICMSEFET"},
                                                           {"DADOSITEMNFE", "PDEVOL"},
                                                           {"DADOSNOTANFE", "INFCPL_XML"},
                                                           {"DADOSNOTANFE", "INDINTERMED"},
                                                           {"DADOSPAGAMENTONFE", "XPAG"},
                                                           {"DADOSPAGAMENTONFE", "DPAG"},
                                                           {"DADOSPAGAMENTONFE", "IDTERMPAG"},
                                                           {"DADOSPAGAMENTONFE", "CNPJRECEB"},
                                                           {"DADOSITEMNFE", "INDDEDUZDESON"},
                                                           {"REFERENCIANFCOMPLEMENTAR", "CHAVEDEACESSONFE"},
                                                           {"DADOSCOBRANCANFE", "BLOQUEIAIMPFATDUP"},
                                                           {"DADOSNOTANFE", "NFSIMPLESFATURAMENTO"},
                                                           {"DADOSNOTANFE", "VRETPIS"},
                                                           {"DADOSNOTANFE", "VRETCOFINS"},
                                                           {"DADOSNOTANFE", "VRETCSLL"}};
    for (auto [table, column] : columns) Drop(table, column);
    TempDir emptyProgramFolder;  // without Schemas/nfe_v4.00.xsd

    EXPECT_FALSE(ConnectDatabase(db->sql, db->settings, geral, emptyProgramFolder.path()));
    const char* kFile[] = {
        " ERRO] Erro na base de dados falta a tabela DADOSNOTATRIBUTOS. ",
        " ERRO] Erro na base de dados falta a tabela DADOSITEMTRIBUTOS. ",
        " ERRO] Erro na base de dados falta a coluna VBCIRRF da tabela DADOSNOTANFE. ",
        " ERRO] Erro na base de dados falta a coluna VIRRF da tabela DADOSNOTANFE. ",
        " ERRO] Erro na base de dados falta a coluna QBCMONORET da tabela DADOSNOTANFE. ",
        " ERRO] Erro na base de dados falta a coluna LOGODANFE da tabela DADOSNOTANFE. ",
        " ERRO] Erro na base de dados falta a coluna DATAHORAENVIO da tabela FILANFE. ",
        " ERRO] Erro na base de dados falta a coluna XNEMP da tabela DADOSITEMNFE. ",
        " ERRO] Erro na base de dados falta a coluna VICMSEFET da tabela DADOSITEMNFE. ",
        " ERRO] Erro na base de dados falta a coluna PDEVOL da tabela DADOSITEMNFE. ",
        " ERRO] Erro na base de dados falta a tabela DADOSAUTORIZACAOXML. ",
        " ERRO] Erro na base de dados falta a tabela DADOSOBSERVACAO. ",
        " ERRO] Erro na base de dados falta coluna INFCPL_XML da tabela DADOSNOTANFE. ",
        " ERRO] Erro na base de dados falta coluna INDINTERMED da tabela DADOSNOTANFE. ",
        " ERRO] Erro na base de dados falta coluna XPAG da tabela DADOSPAGAMENTONFE. ",
        " ERRO] Erro na base de dados falta coluna DPAG da tabela DADOSPAGAMENTONFE. ",
        " ERRO] Erro na base de dados falta coluna IDTERMPAG da tabela DADOSPAGAMENTONFE. ",
        " ERRO] Erro na base de dados falta coluna CNPJRECEB da tabela DADOSPAGAMENTONFE. ",
        " ERRO] Erro na base de dados falta coluna INDDEDUZDESON da tabela DADOSITEMNFE. ",
        " ERRO] Erro na base de dados falta coluna CHAVEDEACESSONFE da tabela REFERENCIANFCOMPLEMENTAR. ",
        " ERRO] Erro na base de dados falta coluna BLOQUEIAIMPFATDUP da tabela DADOSCOBRANCANFE. ",
        " ERRO] Erro na base de dados falta coluna NFSIMPLESFATURAMENTO da tabela DADOSNOTANFE. ",
        " ERRO] Erro na base de dados falta a coluna VRETPIS da tabela DADOSNOTANFE. ",
        " ERRO] Erro na base de dados falta a coluna VRETCOFINS da tabela DADOSNOTANFE. ",
        " ERRO] Erro na base de dados falta a coluna VRETCSLL da tabela DADOSNOTANFE. ",
        " ERRO] Esquema desatualizado.",
    };
    const std::vector<std::string> file = FileLines();
    ASSERT_EQ(file.size(), std::size(kFile));
    ASSERT_EQ(pane.lines.size(), std::size(kFile));
    for (std::size_t i = 0; i < file.size(); ++i) {
        EXPECT_EQ(Unstamped(file[i]), kFile[i]);
        // The pane writes "falta a coluna" throughout and a blank after the last line.
        std::string paneText = kFile[i];
        // 12 is the length of "falta coluna"; the pane text gets "falta a coluna" in its place.
        if (auto at = paneText.find("falta coluna"); at != std::string::npos)
            paneText.replace(at, 12, "falta a coluna");
        if (i + 1 == file.size()) paneText += " ";
        EXPECT_EQ(Unstamped(pane.lines[i]), paneText);
    }
    // Nothing passed, so the next connect of the process probes again.
    EXPECT_FALSE(SchemaChecked());
}

// Probe SQL written for SQL Server or Oracle fails on this server. Each failure returns false, as
// a missing object would, and writes one file line that starts with the error text itself, without
// the timestamp head the other lines carry.
TEST_P(Connection, ProbeQueryErrorsAreLoggedAndCountAsMissing) {
    ASSERT_TRUE(ConnectDatabase(db->sql, db->settings, geral, programFolder));
    const Dialect sqlServer(DbKind::SqlServer);
    EXPECT_FALSE(ProbeTable(db->sql, sqlServer, geral.file, "FILANFE"));
    EXPECT_FALSE(ProbeColumn(db->sql, sqlServer, geral.file, "FILANFE", "NUMORD"));
    EXPECT_FALSE(ProbeFunction(db->sql, Dialect(DbKind::Oracle), geral.file, "FVALIDAREGIMEESPECIAL"));
    const std::vector<std::string> file = FileLines();
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0].rfind("Erro ao tentar consultar a tabela no banco de dados. Script:" +
                                sqlServer.ProbeTableSql("FILANFE") + ".Erro: ",
                            0),
              0u);
    EXPECT_EQ(file[1].rfind("Erro ao tentar consultar coluna da tabela no banco de dados. Script:" +
                                sqlServer.ProbeColumnSql("FILANFE", "NUMORD") + ".Erro: ",
                            0),
              0u);
    // The function probe's script is not rebuilt here, so only the head of its line is compared.
    EXPECT_EQ(file[2].rfind("Erro ao tentar consultar função no banco de dados. Script:", 0), 0u);
    // The probes of this server's own dialect find what is there and miss what is not.
    EXPECT_TRUE(ProbeTable(db->sql, db->dialect, geral.file, "FILANFE"));
    EXPECT_TRUE(ProbeColumn(db->sql, db->dialect, geral.file, "FILANFE", "DATAHORAENVIO"));
    EXPECT_FALSE(ProbeColumn(db->sql, db->dialect, geral.file, "FILANFE", "NAOEXISTE"));
    EXPECT_FALSE(ProbeTable(db->sql, db->dialect, geral.file, "NAOEXISTE"));
    EXPECT_TRUE(ProbeFunction(db->sql, db->dialect, geral.file, "FVALIDADEVOLUCAODEVENDA"));
}

// A queue selection written with getdate(), as an ERP may write it, runs on both backends and
// compares with the current time. Row 1 (year 2000) is selected and row 2 (year 2999) is not, and
// dialect.Now() selects the same.
TEST_P(Connection, QueueSelectionsMayCompareWithGetdate) {
    ASSERT_TRUE(ConnectDatabase(db->sql, db->settings, geral, programFolder));
    db->Exec(
        "insert into filanfe (numord, tiponfe, situacaonfe, datahoraenvio) values (1, 'S', '1', "
        "'2000-01-01 00:00:00')");
    db->Exec(
        "insert into filanfe (numord, tiponfe, situacaonfe, datahoraenvio) values (2, 'S', '1', "
        "'2999-01-01 00:00:00')");
    EXPECT_EQ(
        db->Column("select numord from filanfe where (datahoraenvio is null or datahoraenvio <= getdate())"),
        std::vector<std::string>{"1"});
    EXPECT_EQ(db->Column("select numord from filanfe where datahoraenvio <= " + db->dialect.Now()),
              std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(Db, Connection, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

// Without a connection string, tipoBd 3 opens SQLite from the file name, here in a folder whose
// name has a blank. tipoBd 2 opens PostgreSQL from host, port, database and user, with the socket
// folder as the host. The flag is cleared before each connect so that each database is probed.
TEST(Connection, SettingsWithoutConnectionString) {
    // SQLite from the file name alone, in a folder with a blank in its name.
    TempDir dir;
    std::filesystem::create_directory(dir / "pasta erp");
    SqliteErp erp;
    std::filesystem::copy_file(erp.path(), dir / "pasta erp" / "erp.db");
    DbSettings sqlite{.tipoBd = 3, .nomeBd = (dir / "pasta erp" / "erp.db").string()};
    MemoryPane pane;
    ActivityLog geral{&pane, (dir / "geral.txt").string()};
    soci::session a;
    ResetSchemaChecked();
    EXPECT_TRUE(ConnectDatabase(a, sqlite, geral, ZUNFE_BIN_DIR))
        << (pane.lines.empty() ? "" : pane.lines[0]);

    // PostgreSQL from host (the socket folder), port, database and user.
    PostgresServer& server = PostgresServer::Shared();
    DbSettings pg{.tipoBd = 2,
                  .hostBd = server.socketDir().string(),
                  .nomeBd = server.CreateErpDatabase(),
                  .usuarioBd = "postgres",
                  .senhaBd = "nao usada",
                  .porta = std::to_string(server.port())};
    soci::session b;
    ResetSchemaChecked();
    EXPECT_TRUE(ConnectDatabase(b, pg, geral, ZUNFE_BIN_DIR))
        << (pane.lines.empty() ? "" : pane.lines.back());
    ResetSchemaChecked();
}

// The ERP session takes the write lock with an uncommitted insert. The service's insert must wait
// for the commit instead of failing on the lock, and the final count of 2 shows both inserts
// landed.
TEST(Connection, SqliteWaitsForAnotherWriterInsteadOfFailing) {
    SqliteErp erp;
    TempDir dir;
    MemoryPane pane;
    ActivityLog geral{&pane, (dir / "geral.txt").string()};
    soci::session service;
    ResetSchemaChecked();
    ASSERT_TRUE(ConnectDatabase(service, {.tipoBd = 3, .nomeBd = erp.nomeBd()}, geral, ZUNFE_BIN_DIR));
    ResetSchemaChecked();

    // The ERP holds the write lock and lets go only once the service's statement runs.
    soci::session writer(soci::sqlite3, "db=" + erp.nomeBd());
    writer << "begin immediate";
    writer << "insert into filanfe (numord, tiponfe, situacaonfe) values (1, 'S', '1')";
    // The trace callback fires for every statement the service starts; call_once keeps the promise
    // from being set a second time, which would throw.
    struct Started {
        std::once_flag once;
        std::promise<void> promise;
    } started;
    // conn_ is the raw sqlite3 handle behind the service's soci session, needed to install the
    // statement trace.
    auto* conn = static_cast<soci::sqlite3_session_backend*>(service.get_backend())->conn_;
    sqlite_api::sqlite3_trace_v2(
        conn, SQLITE_TRACE_STMT,
        [](unsigned, void* p, void*, void*) {
            auto* s = static_cast<Started*>(p);
            std::call_once(s->once, [s] { s->promise.set_value(); });
            return 0;
        },
        &started);
    std::thread erpCommit([&] {
        // A moment more, so that the statement meets the lock (no effect on the outcome).
        started.promise.get_future().wait_for(std::chrono::seconds(30));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        writer << "commit";
    });
    EXPECT_NO_THROW(service << "insert into filanfe (numord, tiponfe, situacaonfe) values (2, 'S', '1')");
    // The trace is removed before the join, so that no callback can touch `started` after this
    // scope ends.
    sqlite_api::sqlite3_trace_v2(conn, 0, nullptr, nullptr);
    erpCommit.join();
    EXPECT_EQ(erp.Scalar("select count(*) from filanfe"), "2");
}

// A session opened while another holds the whole database (the ERP committing,
// another note in flight): the connection's own options wait like its
// statements, and still take effect.
TEST(Connection, SqliteOpensWhileAnotherSessionHoldsTheDatabase) {
    SqliteErp erp;
    TempDir dir;
    MemoryPane pane;
    ActivityLog geral{&pane, (dir / "geral.txt").string()};
    soci::session writer(soci::sqlite3, "db=" + erp.nomeBd());
    // An exclusive transaction blocks even reading, so the connect, including the options it runs
    // on open, has to wait out the 300 ms until the commit.
    writer << "begin exclusive";
    std::thread erpCommit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writer << "commit";
    });
    soci::session service;
    ResetSchemaChecked();
    const bool connected = ConnectDatabase(
        service,
        {.tipoBd = 3, .nomeBd = erp.nomeBd(), .connectionString = "db=" + erp.nomeBd() + " synchronous=off"},
        geral, ZUNFE_BIN_DIR);
    erpCommit.join();
    ResetSchemaChecked();
    ASSERT_TRUE(connected) << (pane.lines.empty() ? "" : pane.lines.back());
    int synchronous = -1;
    service << "pragma synchronous", soci::into(synchronous);
    // 0 is OFF, so the synchronous=off option from the connection string took effect even though
    // it ran while the database was locked.
    EXPECT_EQ(synchronous, 0);
}

// A database file that cannot be opened for writing for a while (made
// immutable, which also holds for root): the library would open it read-only,
// and every write of that session would fail long after the file is writable
// again. The connection fails instead, and the next one, once the file is
// writable, writes. A connection string that asks for read-only still opens.
TEST(Connection, ASqliteFileThatCannotBeWrittenIsNotConnectedReadOnly) {
    SqliteErp erp;
    TempDir dir;
    MemoryPane pane;
    ActivityLog geral{&pane, (dir / "geral.txt").string()};
    const std::string quoted = "'" + erp.nomeBd() + "'";
    // Without the right to set the immutable flag, the test is skipped rather than failed.
    if (std::system(("chattr +i " + quoted + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not possible here";
    // The destructor clears the immutable flag even when an ASSERT leaves the test early, so the
    // temporary database can still be removed.
    struct Writable {
        std::string file;
        ~Writable() { (void)std::system(("chattr -i " + file + " 2>/dev/null").c_str()); }
    } writable{quoted};
    const DbSettings settings{.tipoBd = 3, .nomeBd = erp.nomeBd()};
    soci::session service;
    ResetSchemaChecked();
    EXPECT_FALSE(ConnectDatabase(service, settings, geral, ZUNFE_BIN_DIR));
    ASSERT_FALSE(pane.lines.empty());
    EXPECT_THAT(pane.lines.back(),
                HasSubstr("Erro ao tentar conectar na base de dados. Erro: O banco de dados "
                          "SQLite só pôde ser aberto para leitura."));
    // Asked for, a read-only session is what the operator wants.
    soci::session reader;
    EXPECT_TRUE(ConnectDatabase(
        reader,
        {.tipoBd = 3, .nomeBd = erp.nomeBd(), .connectionString = "db=" + erp.nomeBd() + " readonly=1"},
        geral, ZUNFE_BIN_DIR))
        << pane.lines.back();

    ASSERT_EQ(std::system(("chattr -i " + quoted).c_str()), 0);
    // The same session object that failed to connect now connects once the file is writable, and
    // the insert that follows shows the session can write.
    EXPECT_TRUE(ConnectDatabase(service, settings, geral, ZUNFE_BIN_DIR)) << pane.lines.back();
    ResetSchemaChecked();
    service << "insert into statusfilanfe (filial, SITUACAOFILANFE) values ('09', 0)";
    EXPECT_EQ(erp.Scalar("select count(*) from statusfilanfe where filial = '09'"), "1");
}

// A server restarted while the service sat between two cycles leaves a
// session that looks open; the next connect notices and opens a new one, and
// so does a connect after a disconnect of that dead session.
TEST(Connection, ASessionCutByAServerRestartIsOpenedAgain) {
    PostgresServer& server = PostgresServer::Shared();
    TempDir dir;
    MemoryPane pane;
    ActivityLog geral{&pane, (dir / "geral.txt").string()};
    const DbSettings pg{.tipoBd = 2, .connectionString = server.ConnectString(server.CreateErpDatabase())};
    // Both restart modes are tried, each with and without a disconnect of the dead session before
    // the reconnect. A fresh query on the session must succeed each time.
    for (const std::string mode : {"fast", "immediate"}) {
        SCOPED_TRACE(mode);
        for (const bool disconnectFirst : {false, true}) {
            soci::session sql;
            ResetSchemaChecked();
            ASSERT_TRUE(ConnectDatabase(sql, pg, geral, ZUNFE_BIN_DIR));
            server.Restart(mode);
            if (disconnectFirst) {
                EXPECT_TRUE(DisconnectDatabase(sql, pg.tipoBd, geral.file));
            }
            ASSERT_TRUE(ConnectDatabase(sql, pg, geral, ZUNFE_BIN_DIR))
                << (pane.lines.empty() ? "" : pane.lines.back());
            std::string rows;
            EXPECT_NO_THROW((sql << "select count(*) from filanfe", soci::into(rows)));
        }
    }
    // The pane must stay empty through every reconnect. The streamed message, which reads front(),
    // is evaluated only when the expectation fails, that is, when there is a line to read.
    EXPECT_TRUE(pane.lines.empty()) << pane.lines.front();
    ResetSchemaChecked();
}

TEST(Connection, FailuresNeverShowThePassword) {
    TempDir dir;
    MemoryPane pane;
    ActivityLog geral{&pane, (dir / "geral.txt").string()};
    const std::string secret = "S3nh@-Secreta";
    // The cases cover SQL Server settings with a port, Oracle, PostgreSQL from fields, PostgreSQL
    // from a connection string, and a tipoBd of 7 that names no known backend. Each must fail with
    // exactly one pane line carrying the connect error head and never the password, and the file
    // must not hold it either.
    const DbSettings cases[] = {
        {.tipoBd = 0,
         .hostBd = "127.0.0.1",
         .nomeBd = "erp",
         .usuarioBd = "sa",
         .senhaBd = secret,
         .porta = "1"},
        {.tipoBd = 1, .nomeBd = "ERP", .usuarioBd = "erp", .senhaBd = secret},
        {.tipoBd = 2,
         .hostBd = "/nonexistent",
         .nomeBd = "erp",
         .usuarioBd = "erp",
         .senhaBd = secret,
         .porta = "1"},
        {.tipoBd = 2, .connectionString = "host=/nonexistent port=1 dbname=erp password=" + secret},
        {.tipoBd = 7, .senhaBd = secret},
    };
    for (const DbSettings& s : cases) {
        soci::session sql;
        pane.lines.clear();
        EXPECT_FALSE(ConnectDatabase(sql, s, geral, ZUNFE_BIN_DIR)) << s.tipoBd;
        ASSERT_EQ(pane.lines.size(), 1u) << s.tipoBd;
        EXPECT_THAT(Unstamped(pane.lines[0]),
                    HasSubstr(" ERRO] Erro ao tentar conectar na base de dados. Erro: "));
        EXPECT_THAT(pane.lines[0], Not(HasSubstr(secret)));
    }
    EXPECT_THAT(ReadFile(dir / "geral.txt"), Not(HasSubstr(secret)));
}

TEST(Connection, ScrubSecretsMasksPasswords) {
    DbSettings s{.tipoBd = 0, .hostBd = "srv", .nomeBd = "erp", .usuarioBd = "sa", .senhaBd = "x;y}z"};
    const std::string cs = BuildConnectString(s);
    // The password is braced, with its '}' doubled, so that its ';' and '}' stay inside the value:
    // x;y}z becomes {x;y}}z}. Without a driver setting, FreeTDS is used.
    EXPECT_EQ(cs, "DRIVER={FreeTDS};SERVER=srv;DATABASE=erp;UID=sa;PWD={x;y}}z};");
    // A message that holds the whole connect string shows "[ConnectionString]" in its place.
    EXPECT_EQ(ScrubSecrets("falhou: " + cs, s), "falhou: [ConnectionString]");
    // The literal password, a PWD= value up to its ';' and a quoted password= value are each
    // replaced by ****.
    EXPECT_EQ(ScrubSecrets("senha x;y}z e PWD=outra; password='mais'", s),
              "senha **** e PWD=****; password=****");
    EXPECT_EQ(BuildConnectString({.tipoBd = 1, .nomeBd = "TNS", .usuarioBd = "u", .senhaBd = "p"}),
              "DRIVER={Oracle};DBQ=TNS;UID=u;PWD=p;");
    // A named driver replaces the default FreeTDS, and a port adds PORT= right after SERVER.
    EXPECT_EQ(BuildConnectString({.tipoBd = 0,
                                  .hostBd = "h",
                                  .nomeBd = "d",
                                  .usuarioBd = "u",
                                  .senhaBd = "p",
                                  .driver = "ODBC Driver 18 for SQL Server",
                                  .porta = "1433"}),
              "DRIVER={ODBC Driver 18 for SQL Server};SERVER=h;PORT=1433;DATABASE=d;UID=u;PWD=p;");
}

}  // namespace
}  // namespace zunfe::test
