// Several instances on one queue: a row is taken back (by the take-up at start
// or the release of stuck rows) only from an instance that is gone, never from
// a live one. The other instance is a real process, killed with SIGKILL.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/erp_backend.h"
#include "db/record_operations.h"
#include "db/row_claims.h"
#include "workers/housekeeping.h"
#include "workers/queue_workers.h"

namespace zunfe::test {
namespace {

using ::testing::HasSubstr;

// Another instance in a process of its own: it claims the rows as the send
// worker does and then sits there, alive, until it is killed.
class OtherInstance {
  public:
    OtherInstance(const DbSettings& settings, const std::vector<std::string>& numords) {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            close(ready[0]);
            int status = 1;
            try {
                soci::session sql;
                ActivityLog geral{nullptr, ""};
                if (ConnectDatabase(sql, settings, geral, ZUNFE_BIN_DIR)) {
                    const std::unique_ptr<RowClaims> claims = OpenRowClaims(sql, settings.tipoBd);
                    const Dialect dialect(static_cast<DbKind>(settings.tipoBd));
                    const DbContext db{sql, dialect, "", "1"};
                    status = 0;
                    for (const std::string& n : numords)
                        if (!ClaimQueueRow(db, QueueRow{n, "S", "1", "01"}, "", "2", "1", claims.get()))
                            status = 1;
                    std::string backend = "0";
                    if (settings.tipoBd == 2)
                        sql << "select cast(pg_backend_pid() as varchar(20))", soci::into(backend);
                    const std::string report = std::to_string(status) + " " + backend + "\n";
                    if (write(ready[1], report.data(), report.size()) < 0) _exit(3);
                    for (;;) pause();
                }
            } catch (...) {
            }
            _exit(2);
        }
        close(ready[1]);
        char buf[64] = {};
        const ssize_t got = read(ready[0], buf, sizeof buf - 1);
        close(ready[0]);
        if (got <= 0 || buf[0] != '0') throw std::runtime_error("the other instance did not claim its rows");
        backendPid_ = std::atoi(buf + 2);
    }
    ~OtherInstance() { Kill(); }

    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The server's process of its session (PostgreSQL), 0 for SQLite.
    int backendPid() const { return backendPid_; }

  private:
    pid_t pid_ = -1;
    int backendPid_ = 0;
};

class Claims : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ClearBranchListCache();
        db = std::make_unique<ErpDatabase>(GetParam());
    }
    void TearDown() override { ClearBranchListCache(); }
    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<null>"); }
    void Waiting(int numord) {
        const std::string n = std::to_string(numord);
        db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial) values (" + n +
                 ", 'S', '1', '1', '01')");
        db->Exec("insert into complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) values (" +
                 n + ", '2', '0', 0)");
    }
    // Claimed minutes ago: old enough for the release of stuck rows.
    void Aged() {
        db->Exec(std::string("update filanfe set dataprocessamentonfe = ") +
                 (GetParam() == Backend::Sqlite ? "datetime('now','localtime','-10 minutes')"
                                                : "(localtimestamp - interval '10 minutes')"));
    }
    // The server ends the session of a killed client on its own time; the
    // session's locks go with it.
    void AwaitSessionEnd(int backendPid) {
        if (backendPid == 0) return;
        for (int i = 0; i < 600 && S("select count(*) from pg_stat_activity where pid = " +
                                     std::to_string(backendPid)) != "0";
             ++i)
            usleep(50'000);
    }
    std::string Log() {
        std::string all;
        for (const std::string& line : db->LogLines()) all += line + "\n";
        return all;
    }

    std::unique_ptr<ErpDatabase> db;
    MemoryPane pane;
};

TEST_P(Claims, RowsAreTakenBackOnlyFromAnInstanceThatIsGone) {
    Waiting(601);
    Waiting(603);
    OtherInstance other(db->settings, {"601", "603"});
    Aged();
    // Made after the fork, so that the other process shares nothing of it.
    const std::unique_ptr<RowClaims> mine = OpenRowClaims(db->sql, db->settings.tipoBd);

    // Both rows are in flight at a live instance: neither the take-up nor the
    // release touches them, and both say how many they left.
    EXPECT_TRUE(RetomarLinhasInterrompidas(db->Context(), "", "", &pane, mine.get()));
    AjustarNotasPresas(db->Context(), mine.get());
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 601"), "2");
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 603"), "2");
    EXPECT_THAT(Log(), HasSubstr("Linhas da fila em processamento por outra instância, não retomadas: 2"));
    EXPECT_THAT(Log(), HasSubstr("Notas presas em processamento por outra instância, não liberadas: 2"));
    // Nor can this instance's send worker claim them.
    EXPECT_FALSE(ClaimQueueRow(db->Context(), QueueRow{"601", "S", "1", "01"}, "", "2", "1", mine.get()));

    other.Kill();
    AwaitSessionEnd(other.backendPid());

    // Gone: the take-up puts its row back in the queue, the release closes the
    // row whose note never got a key.
    EXPECT_TRUE(RetomarLinhasInterrompidas(db->Context(), "", "1", &pane, mine.get()));
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 601"), "1");
    AjustarNotasPresas(db->Context(), mine.get());
    EXPECT_EQ(S("select count(*) from filanfe where numord = 603"), "0");
    EXPECT_EQ(S("select situacaonfe from complementonfsaida where numord = 603"), "C");
    // Each row taken back is named, so that who took which row can be traced.
    EXPECT_THAT(Log(), HasSubstr("Linhas da fila retomadas após interrupção: 1 (601)"));
    EXPECT_THAT(Log(), HasSubstr("Nota presa em envio sem registro na SEFAZ, encerrada: 603"));
    // The taken-back rows' claims were let go again.
    OtherInstance next(db->settings, {"601"});
}

// This instance's own rows, left claimed by a cycle that stopped on the
// database, are its own to take up; another live instance's never are.
TEST_P(Claims, TheTakeUpTakesBackThisInstancesOwnRows) {
    Waiting(611);
    Waiting(613);
    const std::unique_ptr<RowClaims> mine = OpenRowClaims(db->sql, db->settings.tipoBd);
    ASSERT_TRUE(ClaimQueueRow(db->Context(), QueueRow{"611", "S", "1", "01"}, "", "2", "1", mine.get()));
    OtherInstance other(db->settings, {"613"});

    EXPECT_TRUE(RetomarLinhasInterrompidas(db->Context(), "", "", &pane, mine.get()));
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 611"), "1");
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 613"), "2");
}

INSTANTIATE_TEST_SUITE_P(Erp, Claims, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace zunfe::test
