// What the SEFAZ decided is never dropped on the ERP side: an authorization
// whose write fails stops the cycle with the row still claimed, and the DANFE of
// an authorized note whose PDF could not be written is made by a later cycle.
#include <cstdio>
#include <memory>

#include <gmock/gmock.h>
#include <soci/soci.h>

#include "db/connection.h"
#include "fixtures/sim_store_value.h"
#include "workers/housekeeping.h"
#include "workers_sefaz_fixture.h"

// fontconfig keeps its caches for the life of the process (the DANFE is rendered here).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace zunfe::test {
namespace {

class OutcomeWrites : public WorkersAtSefaz {
  protected:
    std::string AtSefaz(const std::string& sql) { return SimStoreValue(simulador.dbFile(), sql); }
    std::string Complement(const std::string& column, const std::string& numord) {
        return S("select " + column + " from complementonfsaida where numord = " + numord);
    }
    std::string PaneText() const {
        std::string all;
        for (const auto& l : pane.lines) all += l + "\n";
        return all;
    }

    // A second connection of the ERP that takes the write lock of the rows the
    // outcome writes (all of SQLite; the note's complement row on PostgreSQL)
    // and holds it until Release(). The service's own wait for a lock is cut
    // short so that the held lock outlasts it.
    struct ErpLock {
        std::unique_ptr<soci::session> other;
        void Take(ErpDatabase& erp, Backend backend, const std::string& numord) {
            other = std::make_unique<soci::session>(backend == Backend::Sqlite ? "sqlite3" : "postgresql",
                                                    erp.settings.connectionString);
            if (backend == Backend::Sqlite) {
                *other << "begin immediate";
            } else {
                *other << "begin";
                *other << "select numord from complementonfsaida where numord = " + numord + " for update";
            }
        }
        void Release() {
            if (!other) return;
            *other << "rollback";
            other.reset();
        }
    };
    void ShortLockWait() {
        if (GetParam() == Backend::Sqlite)
            db->Exec("pragma busy_timeout = 300");
        else
            db->Exec("set lock_timeout = '300ms'");
    }
};

// The ERP holds its write lock longer than the service waits, from the moment
// the simulator has authorized the note until the cycle ended: the note is not
// reported done, the cycle stops as a database failure with the row still
// claimed, and once the lock is gone the take-up and the next cycle record the
// simulator's protocol and nfeProc without a second authorization.
TEST_P(OutcomeWrites, AnAuthorizationWhoseWriteFailsStopsTheCycleAndIsRecordedLater) {
    for (const bool sincrono : {true, false}) {
        const std::string n = sincrono ? "1201" : "1203";
        SCOPED_TRACE(sincrono ? "synchronous" : "by receipt");
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, n);
        settings.sincrono = sincrono;
        ShortLockWait();
        pane.lines.clear();
        ErpLock lock;
        WorkerEnv env = Env();
        env.pump = [&] {
            if (!lock.other && AtSefaz("select count(*) from nota where nnf = " + n) == "1")
                lock.Take(*db, GetParam(), n);
        };

        EXPECT_THROW(EnviarNFes(env), DatabaseFailure);
        ASSERT_TRUE(lock.other) << "the simulator never authorized the note";
        lock.Release();

        EXPECT_THAT(PaneText(), ::testing::Not(::testing::HasSubstr("Nota enviada com êxito")));
        EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + n), "2");
        EXPECT_NE(Complement("situacaonfe", n), "6");
        EXPECT_THAT(Complement("numeroprotocolo", n), ::testing::AnyOf("<none>", "", "0"));
        EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where nnf = " + n), "1");

        // The session is closed and opened again, as the service does after a database failure.
        db->sql.close();
        ResetSchemaChecked();
        ActivityLog geral{nullptr, ""};
        ASSERT_TRUE(ConnectDatabase(db->sql, db->settings, geral, ZUNFE_BIN_DIR));
        ASSERT_TRUE(RetomarLinhasInterrompidas(db->Context(), settings.filial, settings.faixa, &pane));
        EnviarNFes(Env());

        EXPECT_EQ(S("select count(*) from filanfe where numord = " + n), "0");
        EXPECT_EQ(Complement("situacaonfe", n), "6");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + n), "6");
        const std::string chave = Complement("chavedeacessonfe", n);
        const std::string protocolo = AtSefaz("select nprot from nota where chave = '" + chave + "'");
        EXPECT_EQ(protocolo.size(), 15u) << protocolo;
        EXPECT_EQ(Complement("numeroprotocolo", n), protocolo);
        EXPECT_EQ(AuthorizedNoteErrors(pasta / "nfe", chave, protocolo), "");
        EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where nnf = " + n), "1");
    }
}

// The key a note goes out under cannot be stored (the ERP refuses the write):
// the note is not sent, since after a lost answer only the stored key lets the
// next attempt ask the SEFAZ before sending again. The cycle stops as a
// database failure; once the ERP takes writes again the note goes out once.
TEST_P(OutcomeWrites, ANoteWhoseKeyCannotBeStoredIsNotSent) {
    const std::string n = "1401";
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, n);
    if (GetParam() == Backend::Sqlite) {
        db->Exec(
            "create trigger refuse_key before update of chavedeacessonfe on complementonfsaida "
            "begin select raise(abort, 'key store refused'); end");
    } else {
        db->Exec(
            "create function refuse_key() returns trigger language plpgsql as "
            "'begin raise exception ''key store refused''; end'");
        db->Exec(
            "create trigger refuse_key before update of chavedeacessonfe on complementonfsaida "
            "for each row execute function refuse_key()");
    }

    EXPECT_THROW(EnviarNFes(Env()), DatabaseFailure);

    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where nnf = " + n), "0");
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + n), "2");

    db->Exec(GetParam() == Backend::Sqlite ? "drop trigger refuse_key"
                                           : "drop trigger refuse_key on complementonfsaida");
    ASSERT_TRUE(RetomarLinhasInterrompidas(db->Context(), settings.filial, settings.faixa, &pane));
    EnviarNFes(Env());

    EXPECT_EQ(Complement("situacaonfe", n), "6");
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where nnf = " + n), "1");
}

// The PDF folder cannot be written when the note is authorized (a file stands
// where it should be): the note is recorded authorized all the same, and the
// first cycle after the folder is usable makes its DANFE from the nfeProc.
TEST_P(OutcomeWrites, ADanfeThatCouldNotBeWrittenIsMadeByALaterCycle) {
    const std::filesystem::path pdf = pasta / "pdf";
    settings.localPdf = pdf.string();
    WriteFile(pdf, "");
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, "1301");

    EnviarNFes(Env());

    EXPECT_EQ(S("select count(*) from filanfe where numord = 1301"), "0");
    EXPECT_EQ(Complement("situacaonfe", "1301"), "6");
    const std::string chave = Complement("chavedeacessonfe", "1301");
    const std::string protocolo = AtSefaz("select nprot from nota where chave = '" + chave + "'");
    ASSERT_EQ(protocolo.size(), 15u);
    EXPECT_EQ(Complement("numeroprotocolo", "1301"), protocolo);
    EXPECT_TRUE(std::filesystem::is_regular_file(pdf));

    std::filesystem::remove(pdf);
    EnviarNFes(Env());

    const std::filesystem::path arquivo = pdf / (chave + "-nfe.pdf");
    ASSERT_TRUE(std::filesystem::is_regular_file(arquivo)) << PaneText();
    const std::string texto = pasta / "danfe.txt";
    ASSERT_EQ(std::system(("pdftotext -layout '" + arquivo.string() + "' '" + texto + "'").c_str()), 0);
    std::string semEspacos;
    for (char ch : ReadFile(texto))
        if (ch != ' ' && ch != '\n') semEspacos += ch;
    EXPECT_THAT(semEspacos, ::testing::HasSubstr(protocolo));
    EXPECT_THAT(semEspacos, ::testing::HasSubstr(chave));

    // Made once: a further cycle leaves it alone.
    const auto written = std::filesystem::last_write_time(arquivo);
    EnviarNFes(Env());
    EXPECT_EQ(std::filesystem::last_write_time(arquivo), written);
}

INSTANTIATE_TEST_SUITE_P(Erp, OutcomeWrites, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
