// Two instances on one ERP database: disjoint ranges of final digits never
// touch each other's rows, and two instances given the same range by mistake
// never work one row twice.
#include "workers/housekeeping.h"
#include "workers_sefaz_fixture.h"

namespace zunfe::test {
namespace {

class TwoInstances : public WorkersAtSefaz {
  protected:
    void Queue(int first, int last) {
        for (int n = first; n <= last; ++n)
            InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms,
                             std::to_string(n));
    }
    std::string AtSefaz(const std::string& sql) {
        soci::session store("sqlite3", "db=" + simulador.dbFile().string());
        std::string value;
        store << sql, soci::into(value);
        return value;
    }
};

TEST_P(TwoInstances, DisjointRangesKeepToTheirOwnRows) {
    Queue(401, 406);
    // The even instance's row 402 is in flight when the odd instance starts.
    db->Exec("update filanfe set situacaonfe = '2', sitanterior = '1' where numord = 402");
    settings.faixa = "1,3,5,7,9";
    EXPECT_TRUE(RetomarLinhasInterrompidas(db->Context(), settings.filial, settings.faixa, &pane));
    EnviarNFes(Env());

    for (const char* n : {"401", "403", "405"})
        EXPECT_EQ(S(std::string("select situacaonfe from complementonfsaida where numord = ") + n), "6") << n;
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 402"), "2");
    for (const char* n : {"404", "406"}) {
        EXPECT_EQ(S(std::string("select situacaonfe from filanfe where numord = ") + n), "1") << n;
        EXPECT_EQ(S(std::string("select count(*) from historiconfe where numord = ") + n), "0") << n;
    }

    // Restarted after a crash, the even instance takes its row up again.
    settings.faixa = "0,2,4,6,8";
    EXPECT_TRUE(RetomarLinhasInterrompidas(db->Context(), settings.filial, settings.faixa, &pane));
    EnviarNFes(Env());
    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    EXPECT_EQ(
        S("select count(*) from complementonfsaida where situacaonfe = '6' and numord between 401 and 406"),
        "6");
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao"), "6");
}

// The second instance runs while the first sits between two rows of the list
// it selected: every row is still sent once, by whichever claimed it first.
TEST_P(TwoInstances, SameRangeNeverWorksOneRowTwice) {
    Queue(501, 504);
    settings.faixa.clear();
    soci::session other;  // the second instance's own connection
    ActivityLog geral{nullptr, ""};
    ASSERT_TRUE(ConnectDatabase(other, db->settings, geral, ZUNFE_BIN_DIR));
    WorkerSettings otherSettings = settings;
    bool otherRan = false;
    WorkerEnv first = Env();
    first.pump = [&] {
        if (otherRan) return;
        otherRan = true;
        EnviarNFes(WorkerEnv{
            engine, other, db->dialect, otherSettings, {&pane, &pane, &pane, &pane, &pane}, logs, {}});
    };

    EnviarNFes(first);

    ASSERT_TRUE(otherRan);
    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    EXPECT_EQ(S("select count(*) from complementonfsaida where situacaonfe = '6'"), "4");
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao"), "4");
    EXPECT_EQ(S("select count(*) from inconsistencianfe"), "0");
    bool lostClaim = false;
    for (const std::string& line : pane.lines)
        lostClaim =
            lostClaim || line.find("Nota já em processamento por outra instância: 50") != std::string::npos;
    EXPECT_TRUE(lostClaim);
}

INSTANTIATE_TEST_SUITE_P(Erp, TwoInstances, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
