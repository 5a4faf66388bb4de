// `zunfe --headless` on a real ERP database: the schema at the first
// connection, and the service going on through database faults in the middle
// of its run (a PostgreSQL server restarted or away, a SQLite file locked).
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "app/headless_runner.h"
#include "common/text_encoding.h"
#include "db/connection.h"
#include "fixtures/postgres_server.h"
#include "fixtures/sqlite_erp.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Faults brought about at chosen points of a run: before the n-th connection
// attempt of the cycle (the session then sits idle between two cycles) and at
// the start of the n-th cycle (the faults then fall inside the cycle).
struct Faults {
    std::function<void(int attempt)> beforeConnect = [](int) {};
    std::function<void(int cycle)> atCycleStart = [](int) {};
    int attempts = 0, cycles = 0;
};

ServicesFactory WithFaults(Faults& faults) {
    return [&faults](ServiceContext& ctx) {
        HeadlessServices s = BuildServices(ctx);
        for (auto* hook : {&s.hooks.connect, &s.hooks.reconnect})
            *hook = [&faults, connect = *hook] {
                faults.beforeConnect(++faults.attempts);
                return connect();
            };
        s.steps.insert(s.steps.begin(),
                       {"falha", StepGate::Always, [&faults] { faults.atCycleStart(++faults.cycles); }});
        return s;
    };
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A cancellation the ERP queued, which the service refuses at once (the key is
// not a key), so that its outcome shows the queue was worked.
const char* kCancelamento =
    "insert into filanfe (numord, tiponfe, situacaonfe, filial, dataprocessamentonfe) values "
    "(6, 'S', '4', '01', '2026-01-01 10:00:00');"
    "insert into complementonfsaida (numord, chavedeacessonfe, justificativa) values (6, '123', "
    "'Cliente desistiu da compra');";

// A service folder with its settings pointing at a SQLite ERP and the schema
// files beside it, as an installation has them.
class HeadlessDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSchemaChecked();
        std::filesystem::copy(std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas", dir / "Schemas");
        WriteFile(dir / "ZUNFe.ini", "[Banco de Dados]\r\nTipo=3\r\nDataBase=" + erp.nomeBd() +
                                         "\r\n[Certificado]\r\nNumSerie=1\r\n[WebService]\r\nAmbiente=2\r\n");
    }
    int Run(int cycles, const ServicesFactory& factory = BuildServices) {
        HeadlessOptions options{.configFile = (dir / "ZUNFe.ini").string(),
                                .cycles = cycles,
                                .cycleInterval = std::chrono::milliseconds(1),
                                .longestRetryInterval = std::chrono::milliseconds(8)};
        return RunHeadless("zunfe", options, factory);
    }
    std::string GeneralLog() { return ReadFile(dir / "ZUNFeGeral.txt"); }

    TempDir dir;
    test::SqliteErp erp;
};

TEST_F(HeadlessDatabase, ConnectsToTheErpAndFindsItsSchema) {
    EXPECT_EQ(Run(2), 0);
    EXPECT_TRUE(SchemaChecked());
    EXPECT_EQ(GeneralLog().find("Erro na base de dados"), std::string::npos) << GeneralLog();
}

TEST_F(HeadlessDatabase, AMissingTableEndsTheProcess) {
    erp.Exec("DROP TABLE dadositemtributos;");
    EXPECT_EQ(Run(3), 1);
    std::string log = GeneralLog();
    EXPECT_NE(log.find(" ERRO] Erro na base de dados falta a tabela DADOSITEMTRIBUTOS. "), std::string::npos)
        << log;
    EXPECT_NE(log.find(kMsgFalhaConexao), std::string::npos) << log;
}

// The ERP holds the database's exclusive lock for longer than the service
// waits for it, over two cycles: each of them fails in its first statement,
// the failure is reported once, and the queue is worked once the lock is gone.
TEST_F(HeadlessDatabase, AnErpHoldingTheLockDoesNotStopTheService) {
    WriteFile(dir / "ZUNFe.ini", "[Banco de Dados]\r\nTipo=3\r\nConnectionString=db=" + erp.nomeBd() +
                                     " timeout=1\r\n[Certificado]\r\nNumSerie=1\r\n[WebService]\r\n"
                                     "Ambiente=2\r\n");
    soci::session erpApp(soci::sqlite3, "db=" + erp.nomeBd());
    Faults faults;
    bool locked = false;
    faults.atCycleStart = [&](int cycle) {
        if (cycle != 2) return;
        erp.Exec(kCancelamento);
        erpApp << "begin exclusive";
        locked = true;
    };
    auto release = [&] {
        if (locked) erpApp << "commit";
        locked = false;
    };
    faults.beforeConnect = [&](int attempt) {
        if (attempt == 4) release();
    };
    EXPECT_EQ(Run(6, WithFaults(faults)), 0);
    release();
    EXPECT_EQ(erp.Scalar("select situacaonfe from filaretornonfe where numord = 6"), "P");
    EXPECT_EQ(erp.Scalar("select count(*) from filanfe"), "0");
    const std::string log = GeneralLog();
    EXPECT_EQ(Count(log, kMsgBancoFalhou), 1) << log;
    EXPECT_NE(log.find("locked"), std::string::npos) << log;
    EXPECT_EQ(Count(log, kMsgBancoVoltou), 1) << log;
    EXPECT_EQ(Count(log, kMsgFalhaProcessamento), 0) << log;
}

// A cycle stops on the database while this instance has a row in its working
// state (a cancellation whose outcome could not be written): after the
// reconnection the take-up runs again and the row is worked to its end.
TEST_F(HeadlessDatabase, RowsLeftWorkingByAFailedCycleAreTakenUpAfterReconnecting) {
    Faults faults;
    faults.atCycleStart = [&](int cycle) {
        if (cycle != 2) return;
        erp.Exec(kCancelamento);
        erp.Exec("update filanfe set situacaonfe = 'X', sitanterior = '4' where numord = 6");
        throw DatabaseFailure("database is locked");
    };
    EXPECT_EQ(Run(4, WithFaults(faults)), 0);
    EXPECT_EQ(erp.Scalar("select situacaonfe from filaretornonfe where numord = 6"), "P");
    EXPECT_EQ(erp.Scalar("select count(*) from filanfe"), "0");
    const std::string log = GeneralLog();
    EXPECT_EQ(Count(log, kMsgBancoFalhou), 1) << log;
    EXPECT_EQ(Count(log, "Linhas da fila retomadas após interrupção: 1"), 1) << log;
}

// The service on a PostgreSQL ERP whose server restarts or goes away for a
// while in the middle of the run.
class HeadlessPostgres : public ::testing::Test {
  public:
    void SetUp() override {
        ResetSchemaChecked();
        std::filesystem::copy(std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas", dir / "Schemas");
        WriteFile(dir / "ZUNFe.ini",
                  "[Banco de Dados]\r\nTipo=2\r\nConnectionString=" + server.ConnectString(banco) +
                      "\r\n[Certificado]\r\nNumSerie=1\r\n[WebService]\r\nAmbiente=2\r\n");
    }
    void TearDown() override { server.StartAgain(); }

    // Queued for good: the test server does not wait for its log on commit,
    // and an immediate stop would lose the row.
    void Fila() { server.Exec(banco, std::string("set synchronous_commit = on; ") + kCancelamento); }

    TempDir dir;
    test::PostgresServer& server = test::PostgresServer::Shared();
    std::string banco = server.CreateErpDatabase();
};

TEST_F(HeadlessPostgres, TheServiceNeverExitsAndWorksTheQueueOnceTheServerIsBack) {
    const struct Case {
        const char* name;
        std::function<void(HeadlessPostgres&, Faults&)> arrange;
        int outages;  // lines that report a failure
    } cases[] = {
        // Restarted while the session sat idle: the next cycle notices and opens a new one.
        {"reiniciado parado (fast)",
         [](HeadlessPostgres& t, Faults& f) {
             f.beforeConnect = [&t](int attempt) {
                 if (attempt != 2) return;
                 t.Fila();
                 t.server.Restart("fast");
             };
         },
         0},
        {"reiniciado parado (immediate)",
         [](HeadlessPostgres& t, Faults& f) {
             f.beforeConnect = [&t](int attempt) {
                 if (attempt != 2) return;
                 t.Fila();
                 t.server.Restart("immediate");
             };
         },
         0},
        // Restarted inside a cycle: that cycle fails, the next goes on.
        {"reiniciado no ciclo (fast)",
         [](HeadlessPostgres& t, Faults& f) {
             f.atCycleStart = [&t](int cycle) {
                 if (cycle != 2) return;
                 t.Fila();
                 t.server.Restart("fast");
             };
         },
         1},
        {"reiniciado no ciclo (immediate)",
         [](HeadlessPostgres& t, Faults& f) {
             f.atCycleStart = [&t](int cycle) {
                 if (cycle != 2) return;
                 t.Fila();
                 t.server.Restart("immediate");
             };
         },
         1},
        // Away for several cycles, each of which finds no server.
        {"fora do ar por alguns ciclos",
         [](HeadlessPostgres& t, Faults& f) {
             f.atCycleStart = [&t](int cycle) {
                 if (cycle != 2) return;
                 t.Fila();
                 t.server.Stop();
             };
             f.beforeConnect = [&t](int attempt) {
                 if (attempt == 5) t.server.StartAgain();
             };
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Exec(banco,
                    "delete from filaretornonfe; delete from inconsistencianfe; delete from historiconfe; "
                    "delete from complementonfsaida;");
        std::filesystem::remove(dir / "ZUNFeGeral.txt");
        ResetSchemaChecked();
        Faults faults;
        c.arrange(*this, faults);
        HeadlessOptions options{.configFile = (dir / "ZUNFe.ini").string(),
                                .cycles = 7,
                                .cycleInterval = std::chrono::milliseconds(1),
                                .longestRetryInterval = std::chrono::milliseconds(8)};
        EXPECT_EQ(RunHeadless("zunfe", options, WithFaults(faults)), 0);
        server.StartAgain();
        EXPECT_EQ(server.Scalar(banco, "select situacaonfe from filaretornonfe where numord = 6"), "P");
        EXPECT_EQ(server.Scalar(banco, "select count(*) from filanfe"), "0");
        const std::string log =
            std::filesystem::exists(dir / "ZUNFeGeral.txt") ? ReadFile(dir / "ZUNFeGeral.txt") : "";
        EXPECT_EQ(Count(log, kMsgBancoFalhou) + Count(log, kMsgBancoSemConexao), c.outages) << log;
        EXPECT_EQ(Count(log, kMsgBancoVoltou), c.outages) << log;
        EXPECT_EQ(Count(log, "Erro ao tentar conectar na base de dados"), 0) << log;
        EXPECT_EQ(Count(log, kMsgFalhaProcessamento), 0) << log;
        EXPECT_EQ(Count(log, kMsgFalhaConexao), 0) << log;
    }
}

}  // namespace
}  // namespace zunfe
