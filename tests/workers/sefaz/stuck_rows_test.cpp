// The release of rows stuck in sending asks the SEFAZ by key before it gives a
// row up: a note the SEFAZ authorized ends recorded as authorized (protocol and
// file), only a note it does not hold is closed, and without an answer the row
// waits for a later pass.
#include "fixtures/sim_store_value.h"
#include "workers/housekeeping.h"
#include "workers_sefaz_fixture.h"

namespace zunfe::test {
namespace {

class StuckRows : public WorkersAtSefaz {
  protected:
    std::string AtSefaz(const std::string& sql) { return SimStoreValue(simulador.dbFile(), sql); }
    std::string Complement(const std::string& column, const std::string& numord) {
        return S("select " + column + " from complementonfsaida where numord = " + numord);
    }
    // The row left in sending by an instance killed some minutes ago.
    void LeftStuck(const std::string& n) {
        const std::string old = GetParam() == Backend::Sqlite ? "datetime('now','localtime','-10 minutes')"
                                                              : "(localtimestamp - interval '10 minutes')";
        db->Exec("update filanfe set situacaonfe = '2', sitanterior = '1', dataprocessamentonfe = " + old +
                 " where numord = " + n);
        // As the ERP files a note: protocol "0" until one comes.
        db->Exec("update complementonfsaida set numeroprotocolo = '0' where numord = " + n);
    }
};

TEST_P(StuckRows, TheSefazDecidesWhetherAStuckNoteIsReleased) {
    // Authorized at the SEFAZ, the answer lost on the way back.
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, "701");
    simulador.Set({{"fault", "after-close"}, {"fault-service", "NFeAutorizacao4"}, {"fault-count", "1"}});
    EnviarNFes(Env());
    simulador.Set({{"fault", "none"}});
    const std::string authorized = Complement("chavedeacessonfe", "701");
    ASSERT_EQ(AtSefaz("select count(*) from nota where chave = '" + authorized + "'"), "1");
    LeftStuck("701");
    // A key the SEFAZ never saw.
    sim::NotaFiscal never;
    never.nNF = 703;
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (703, 'S', '1', '01')");
    db->Exec(
        "insert into complementonfsaida (numord, situacaonfe, chavedeacessonfe, numeroprotocolo, recibonfe) "
        "values (703, '2', '" +
        never.Chave() + "', '0', 0)");
    LeftStuck("703");

    // No answer to the query by key: nothing is given up.
    simulador.Set({{"fault", "close"}, {"fault-service", "NFeConsultaProtocolo4"}, {"fault-count", "10"}});
    AjustarNotasPresas(db->Context(), nullptr, AskWithEngine(engine.Contexto(), settings.ambienteWs));
    simulador.Set({{"fault", "none"}});
    for (const char* n : {"701", "703"}) {
        EXPECT_EQ(S(std::string("select situacaonfe from filanfe where numord = ") + n), "2") << n;
        EXPECT_NE(Complement("situacaonfe", n), "C") << n;
    }

    AjustarNotasPresas(db->Context(), nullptr, AskWithEngine(engine.Contexto(), settings.ambienteWs));
    // The note the SEFAZ does not hold is closed as before.
    EXPECT_EQ(S("select count(*) from filanfe where numord = 703"), "0");
    EXPECT_EQ(Complement("situacaonfe", "703"), "C");
    EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 703"), "C");
    // The authorized one waits again, and the send worker's query by key records it.
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 701"), "1") << [&] {
        std::string all;
        for (const std::string& line : db->LogLines()) all += line + "\n";
        return all;
    }();
    EnviarNFes(Env());
    EXPECT_EQ(S("select count(*) from filanfe where numord = 701"), "0");
    EXPECT_EQ(Complement("situacaonfe", "701"), "6");
    EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 701"), "6");
    const std::string protocolo = AtSefaz("select nprot from nota where chave = '" + authorized + "'");
    EXPECT_EQ(Complement("numeroprotocolo", "701"), protocolo);
    EXPECT_EQ(AuthorizedNoteErrors(pasta / "nfe", authorized, protocolo), "");
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where nnf = 701"), "1");
}

INSTANTIATE_TEST_SUITE_P(Erp, StuckRows, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace zunfe::test
