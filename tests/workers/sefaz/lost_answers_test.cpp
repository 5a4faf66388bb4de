// Answers lost on the way back from the SEFAZ, and every other fault the
// simulator can inject into a send: the note is never lost and never sent
// twice; the next cycle finishes what the SEFAZ already did.
#include <soci/soci.h>

#include "workers_sefaz_fixture.h"

namespace zunfe::test {
namespace {

class LostAnswers : public WorkersAtSefaz {
  protected:
    void SetUp() override {
        WorkersAtSefaz::SetUp();
        engine.Configuracoes.WebServices.TimeOut = 2000;  // a hung answer is given up quickly
    }
    // A value from the simulator's own store.
    std::string AtSefaz(const std::string& sql) {
        soci::session store("sqlite3", "db=" + simulador.dbFile().string());
        std::string value;
        soci::indicator ind = soci::i_ok;
        store << sql, soci::into(value, ind);
        return ind == soci::i_ok ? value : "<none>";
    }
    std::string Complement(const std::string& column, const std::string& numord) {
        return S("select " + column + " from complementonfsaida where numord = " + numord);
    }
};

// After the faulty cycle and one clean cycle each note is either authorized
// once at the simulator and recorded so in the ERP (state, key, protocol, file),
// or not at the simulator and recorded with a failure state and its reason.
TEST_P(LostAnswers, EveryFaultOfASendEndsAuthorizedOnceOrRecordedAsFailed) {
    const struct {
        const char* fault;
        const char* service;
        bool sincrono;
        bool sefazActs;  // the simulator authorizes before the answer is lost
    } cases[] = {
        {"after-close", "NFeAutorizacao4", true, true},
        {"after-hang", "NFeAutorizacao4", true, true},
        {"after-empty", "NFeAutorizacao4", true, true},
        {"after-close", "NFeAutorizacao4", false, true},
        {"after-empty", "NFeRetAutorizacao4", false, true},
        {"after-close", "NFeRetAutorizacao4", false, true},
        {"close", "NFeAutorizacao4", true, false},
        {"hang", "NFeAutorizacao4", true, false},
        {"empty", "NFeAutorizacao4", true, false},
        {"http500", "NFeAutorizacao4", true, false},
        {"http503", "NFeAutorizacao4", false, false},
        {"malformed", "NFeAutorizacao4", true, false},
        {"no-result", "NFeAutorizacao4", true, false},
    };
    int numord = 299;
    for (const auto& c : cases) {
        const std::string n = std::to_string(numord += 2);  // odd: the range of this instance
        SCOPED_TRACE(std::string(c.fault) + " on " + c.service +
                     (c.sincrono ? ", synchronous" : ", by receipt") + ", numord " + n);
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, n);
        settings.sincrono = c.sincrono;
        simulador.Set({{"fault", c.fault}, {"fault-service", c.service}, {"fault-count", "1"}});

        EnviarNFes(Env());
        const std::string chave = Complement("chavedeacessonfe", n);
        ASSERT_EQ(chave.size(), 44u) << chave << [&] {
            std::string all;
            for (const auto& l : pane.lines) all += l + "\n";
            return all;
        }();
        const bool atSefaz = AtSefaz("select count(*) from nota where chave = '" + chave + "'") == "1";
        // Not at the simulator after a fault before processing: the transport did not send it again.
        EXPECT_EQ(atSefaz, c.sefazActs);
        if (c.sefazActs && S("select count(*) from filanfe where numord = " + n) == "1") {
            // The answer was lost: the row waits, and the ERP reads why.
            EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + n), "1");
            EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + n), "A")
                << S("select descricao from inconsistencianfe where numord = " + n);
            EXPECT_NE(S("select count(*) from inconsistencianfe where numord = " + n), "0");
        } else if (c.sefazActs) {
            // Only a query was cut: the transport asked again at once.
            EXPECT_STREQ(c.service, "NFeRetAutorizacao4");
        }

        simulador.Set({{"fault", "none"}});
        EnviarNFes(Env());

        EXPECT_EQ(S("select count(*) from filanfe where numord = " + n), "0");
        if (AtSefaz("select count(*) from nota where chave = '" + chave + "'") == "1") {
            EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where nnf = " + n), "1")
                << "the note reached the authority more than once";
            EXPECT_EQ(Complement("situacaonfe", n), "6");
            EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + n), "6");
            const std::string protocolo = AtSefaz("select nprot from nota where chave = '" + chave + "'");
            EXPECT_EQ(Complement("numeroprotocolo", n), protocolo);
            std::string arquivo;
            for (const auto& e : std::filesystem::recursive_directory_iterator(pasta / "nfe"))
                if (e.path().filename() == chave + "-nfe.xml") arquivo = e.path().string();
            ASSERT_FALSE(arquivo.empty());
            const std::string proc = ReadFile(arquivo);
            EXPECT_NE(proc.find("<nProt>" + protocolo + "</nProt>"), std::string::npos);
            EXPECT_EQ(SchemaErrors(proc, "procNFe_v4.00.xsd"), "");
            EXPECT_EQ(SignatureErrors(proc), "");
        } else {
            const std::string estado = Complement("situacaonfe", n);
            EXPECT_TRUE(estado == "A" || estado == "B") << estado;
            EXPECT_NE(S("select count(*) from inconsistencianfe where numord = " + n), "0");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Erp, LostAnswers, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
