// Answers lost on the way back from the SEFAZ, and every other fault the
// simulator can inject into a send: the note is never lost and never sent
// twice; the next cycle finishes what the SEFAZ already did.
#include <gmock/gmock.h>
#include <soci/soci.h>

#include "fixtures/sim_store_value.h"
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
    std::string AtSefaz(const std::string& sql) { return SimStoreValue(simulador.dbFile(), sql); }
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
            EXPECT_EQ(AuthorizedNoteErrors(pasta / "nfe", chave, protocolo), "");
        } else {
            const std::string estado = Complement("situacaonfe", n);
            EXPECT_TRUE(estado == "A" || estado == "B") << estado;
            EXPECT_NE(S("select count(*) from inconsistencianfe where numord = " + n), "0");
        }
    }
}

// A cancellation event or an inutilização whose answer was lost: the row waits,
// and the next cycle records what the SEFAZ did (the query finds the event; the
// repeated inutilização is answered with the first protocol) without a second
// event or range at the simulator.
TEST_P(LostAnswers, LostEventAndInutilizacaoAnswersEndRecordedOnce) {
    for (const char* fault : {"after-close", "after-empty"}) {
        SCOPED_TRACE(fault);
        const bool close = std::string(fault) == "after-close";
        const std::string cancel = close ? "101" : "103", inut = close ? "105" : "107";
        sim::NotaFiscal nf;
        nf.nNF = std::stoi(cancel);
        simulador.Authorize(nf);
        db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (" + cancel +
                 ", 'S', '4', '01')");
        db->Exec(
            "insert into complementonfsaida (numord, situacaonfe, chavedeacessonfe, justificativa) values (" +
            cancel + ", '6', '" + nf.Chave() + "', 'Cancelamento por erro de digitacao')");
        db->Exec("insert into dadosnotanfe (numord, nnf, tpnf, femail, emitirgnre) values (" + cancel + ", " +
                 cancel + ", 1, 2, 0)");
        db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (" + inut +
                 ", 'S', '3', '01')");
        db->Exec("insert into complementonfsaida (numord, situacaonfe) values (" + inut + ", '0')");
        db->Exec(
            "insert into dadosnotanfe (numord, cnpj, demi, mod, serie, nnf, justificativainutilizacao, tpnf, "
            "femail, emitirgnre) values (" +
            inut + ", '11222333000181', '2026-03-01 10:00:00', 55, 1, " + inut +
            ", 'Numeracao pulada por falha no sistema', 1, 2, 0)");

        simulador.Set({{"fault", fault}, {"fault-service", "NFeRecepcaoEvento4"}, {"fault-count", "1"}});
        CancelarNFes(Env());
        simulador.Set({{"fault", fault}, {"fault-service", "NFeInutilizacao4"}, {"fault-count", "1"}});
        InutilizarNFes(Env());
        EXPECT_EQ(AtSefaz("select count(*) from evento where chave = '" + nf.Chave() + "'"), "1");
        EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + cancel), "4");
        EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + inut), "3");

        simulador.Set({{"fault", "none"}});
        CancelarNFes(Env());
        InutilizarNFes(Env());

        EXPECT_EQ(S("select count(*) from filanfe where numord in (" + cancel + ", " + inut + ")"), "0");
        EXPECT_EQ(Complement("situacaonfe", cancel), "8");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + cancel), "8");
        EXPECT_EQ(Complement("situacaonfe", inut), "7");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + inut), "7");
        EXPECT_EQ(AtSefaz("select count(*) from evento where chave = '" + nf.Chave() + "'"), "1");
        EXPECT_EQ(AtSefaz("select count(*) from inutilizacao where nini = " + inut), "1");
    }
}

// A note the SEFAZ already authorized, queued again after its record was lost
// from the ERP (no key to ask by): the send is answered as a duplicate (204) and
// the re-query records the authorization with the SEFAZ's protocol.
TEST_P(LostAnswers, DuplicateAnswerIsRequeriedAndRecorded) {
    for (const bool sincrono : {true, false}) {
        SCOPED_TRACE(sincrono ? "synchronous" : "by receipt");
        const std::string n = sincrono ? "701" : "703";
        settings.sincrono = sincrono;
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, n);
        EnviarNFes(Env());
        const std::string chave = Complement("chavedeacessonfe", n);
        const std::string protocolo = AtSefaz("select nprot from nota where chave = '" + chave + "'");
        ASSERT_EQ(protocolo.size(), 15u);
        db->Exec(
            "update complementonfsaida set chavedeacessonfe = null, numeroprotocolo = '0', recibonfe = '0', "
            "situacaonfe = "
            "'1' where numord = " +
            n);
        db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (" + n +
                 ", 'S', '1', '01')");

        EnviarNFes(Env());

        EXPECT_EQ(AtSefaz("select group_concat(cstat) from pedido_autorizacao where nnf = " + n), "100,204");
        EXPECT_EQ(S("select count(*) from filanfe where numord = " + n), "0");
        EXPECT_EQ(Complement("situacaonfe", n), "6");
        EXPECT_EQ(Complement("numeroprotocolo", n), protocolo);
        EXPECT_EQ(Complement("chavedeacessonfe", n), chave);
    }
}

// Refusals end the row with state "B" and the SEFAZ status as the code; a
// denied note is not authorized.
TEST_P(LostAnswers, RefusalsEndRecordedWithTheSefazStatus) {
    const struct {
        const char* fault;
        const char* service;
        bool sincrono;
        const char* code;
    } cases[] = {
        {"denied-302", "NFeAutorizacao4", true, "302"},
        {"denied-302", "NFeAutorizacao4", false, "302"},
    };
    int numord = 799;
    for (const auto& c : cases) {
        const std::string n = std::to_string(numord += 2);
        SCOPED_TRACE(std::string(c.fault) + (c.sincrono ? ", synchronous" : ", by receipt"));
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, n);
        settings.sincrono = c.sincrono;
        simulador.Set({{"fault", c.fault}, {"fault-service", c.service}, {"fault-count", "1"}});

        EnviarNFes(Env());

        EXPECT_EQ(S("select count(*) from filanfe where numord = " + n), "0");
        EXPECT_EQ(Complement("situacaonfe", n), "B");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + n), "B");
        EXPECT_EQ(S("select codmensagem from inconsistencianfe where numord = " + n), c.code);
        EXPECT_EQ(AtSefaz("select count(*) from nota where nnf = " + n), "0");
    }
}

// When the protocol cannot be read, nothing is sent: the row waits for a cycle
// in which the database answers.
TEST_P(LostAnswers, UnreadableProtocolSendsNothing) {
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, "901");
    db->Exec("alter table complementonfsaida rename column numeroprotocolo to protocolo_fora");
    EnviarNFes(Env());
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 901"), "1");
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao"), "0");

    db->Exec("alter table complementonfsaida rename column protocolo_fora to numeroprotocolo");
    EnviarNFes(Env());
    EXPECT_EQ(S("select count(*) from filanfe where numord = 901"), "0");
    EXPECT_EQ(Complement("situacaonfe", "901"), "6");
}

// Improper use (656) refuses the receipt query, not the note: the row waits
// with the receipt, and the next cycle's query records the authorization.
TEST_P(LostAnswers, ImproperUseOfTheReceiptQueryWaitsForTheNextCycle) {
    InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, "903");
    settings.sincrono = false;
    simulador.Set({{"fault", "consumo-656"}, {"fault-service", "NFeRetAutorizacao4"}, {"fault-count", "1"}});
    EnviarNFes(Env());
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 903"), "1");
    EXPECT_EQ(S("select codmensagem from inconsistencianfe where numord = 903"), "656");

    EnviarNFes(Env());
    EXPECT_EQ(S("select count(*) from filanfe where numord = 903"), "0");
    EXPECT_EQ(Complement("situacaonfe", "903"), "6");
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where nnf = 903"), "1");
}

// The SEFAZ authorizes the note but its file cannot be written (a file stands
// where the NF-e folder must be): the row waits with the file's error, also
// through a cycle in which the folder is still blocked, and once it can be
// written the next cycle records the authorization without sending again.
TEST_P(LostAnswers, AnAuthorizedNoteWhoseFileCannotBeWrittenWaitsAndIsRecordedOnce) {
    const struct {
        const char* name;
        bool sincrono;
        bool recordLost;       // authorized before, its record lost: the send is answered as a duplicate
        const char* requests;  // the authorization requests the simulator answered, in order
    } cases[] = {
        {"synchronous", true, false, "100"},
        {"by receipt", false, false, "100"},
        {"duplicate re-queried", true, true, "100,204"},
    };
    const std::filesystem::path nfe = pasta / "nfe";
    int numord = 949;
    for (const auto& c : cases) {
        const std::string n = std::to_string(numord += 2);
        SCOPED_TRACE(std::string(c.name) + ", numord " + n);
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, n);
        settings.sincrono = c.sincrono;
        if (c.recordLost) {
            EnviarNFes(Env());
            db->Exec(
                "update complementonfsaida set chavedeacessonfe = null, numeroprotocolo = '0', recibonfe = "
                "'0', situacaonfe = '1' where numord = " +
                n);
            db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (" + n +
                     ", 'S', '1', '01')");
        }
        std::filesystem::remove_all(nfe);
        WriteFile(nfe, "");

        for (int ciclo = 1; ciclo <= 2; ++ciclo) {
            SCOPED_TRACE("blocked cycle " + std::to_string(ciclo));
            EnviarNFes(Env());
            EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + n), "1");
            EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + n), "A");
            EXPECT_EQ(Complement("situacaonfe", n), "A");
            EXPECT_EQ(S("select count(*) from inconsistencianfe where numord = " + n +
                        " and codmensagem = 'N08' and descricao like 'Erro ao gravar arquivo da nota "
                        "autorizada. Mensagem: %" +
                        nfe.string() + "/%'"),
                      std::to_string(ciclo))
                << S("select descricao from inconsistencianfe where numord = " + n);
            EXPECT_EQ(AtSefaz("select group_concat(cstat) from pedido_autorizacao where nnf = " + n),
                      c.requests);
        }
        EXPECT_THAT(ReadFile(logs.arqLogEnvio),
                    ::testing::HasSubstr("Numord: " + n + ". Erro ao gravar arquivo da nota autorizada."));

        std::filesystem::remove(nfe);
        EnviarNFes(Env());

        EXPECT_EQ(S("select count(*) from filanfe where numord = " + n), "0");
        EXPECT_EQ(Complement("situacaonfe", n), "6");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + n), "6");
        const std::string chave = Complement("chavedeacessonfe", n);
        const std::string protocolo = AtSefaz("select nprot from nota where chave = '" + chave + "'");
        EXPECT_EQ(protocolo.size(), 15u) << protocolo;
        EXPECT_EQ(Complement("numeroprotocolo", n), protocolo);
        EXPECT_EQ(AtSefaz("select group_concat(cstat) from pedido_autorizacao where nnf = " + n), c.requests);
        EXPECT_EQ(AuthorizedNoteErrors(nfe, chave, protocolo), "");
    }
}

// A SEFAZ whose answer does not match the note it authorized (a protocol of
// another key or of the key with a digit appended, a protocol number that is
// not 15 digits, an own status that says denied or not found beside the
// note's protocol): nothing is recorded authorized, no nfeProc is written, the
// row waits with a line that says why, and the next cycle against a sound
// SEFAZ records the one authorization the simulator holds.
TEST_P(LostAnswers, AnswersThatDoNotMatchTheNoteWaitAndTheNextCycleRecordsIt) {
    const struct {
        const char* fault;
        const char* service;
        bool sincrono;
        bool recordLost;  // authorized before and its record lost: the 204 answer is followed by a query
    } cases[] = {
        {"answer-other-key", "NFeAutorizacao4", true, false},
        {"answer-key-suffix", "NFeAutorizacao4", true, false},
        {"answer-long-protocol", "NFeAutorizacao4", true, false},
        {"answer-quote-protocol", "NFeAutorizacao4", true, false},
        {"answer-status-302", "NFeAutorizacao4", true, false},
        {"answer-other-key", "NFeRetAutorizacao4", false, false},
        {"answer-long-protocol", "NFeRetAutorizacao4", false, false},
        {"answer-other-key", "NFeConsultaProtocolo4", true, true},
        {"answer-key-suffix", "NFeConsultaProtocolo4", true, true},
        {"answer-long-protocol", "NFeConsultaProtocolo4", true, true},
        {"answer-status-302", "NFeConsultaProtocolo4", true, true},
        {"answer-status-217", "NFeConsultaProtocolo4", true, true},
    };
    int numord = 1099;
    for (const auto& c : cases) {
        const std::string n = std::to_string(numord += 2);
        SCOPED_TRACE(std::string(c.fault) + " on " + c.service + ", numord " + n);
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, n);
        settings.sincrono = c.sincrono;
        if (c.recordLost) {
            EnviarNFes(Env());
            db->Exec(
                "update complementonfsaida set chavedeacessonfe = null, numeroprotocolo = '0', recibonfe = "
                "'0', situacaonfe = '1' where numord = " +
                n);
            db->Exec("update dadosnotanfe set femail = 0 where numord = " + n);
            db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (" + n +
                     ", 'S', '1', '01')");
        }
        simulador.Set({{"fault", c.fault}, {"fault-service", c.service}, {"fault-count", "1"}});

        EnviarNFes(Env());

        const std::string chave = Complement("chavedeacessonfe", n);
        ASSERT_EQ(chave.size(), 44u) << chave;
        const std::string protocolo = AtSefaz("select nprot from nota where chave = '" + chave + "'");
        ASSERT_EQ(protocolo.size(), 15u) << "the simulator authorized the note";
        EXPECT_EQ(S("select situacaonfe from filanfe where numord = " + n), "1");
        EXPECT_EQ(Complement("situacaonfe", n), "A");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + n), "A");
        EXPECT_THAT(Complement("numeroprotocolo", n), ::testing::AnyOf("<none>", "", "0"));
        EXPECT_NE(S("select femail from dadosnotanfe where numord = " + n), "1");
        EXPECT_EQ(S("select count(*) from inconsistencianfe where numord = " + n +
                    " and codmensagem = 'N08' and descricao like 'Retorno da SEFAZ não corresponde à nota. "
                    "ChaveAcesso: " +
                    chave + ". Retorno: situação %'"),
                  "1")
            << S("select descricao from inconsistencianfe where numord = " + n);
        EXPECT_EQ(S("select count(*) from historiconfe where numord = " + n +
                    " and historico = 'Retorno da SEFAZ não corresponde à nota.'"),
                  "1");
        EXPECT_THAT(std::filesystem::exists(logs.arqLogEnvio) ? ReadFile(logs.arqLogEnvio) : "",
                    ::testing::HasSubstr("Numord: " + n + ". Retorno da SEFAZ não corresponde à nota."));
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.path())) {
            if (e.path().filename() != chave + "-nfe.xml") continue;
            const std::string xml = ReadFile(e.path());
            if (xml.find("<nfeProc") == std::string::npos) continue;
            // Only the one of the first cycle, before the record was lost.
            EXPECT_TRUE(c.recordLost) << e.path();
            EXPECT_NE(xml.find("<nProt>" + protocolo + "</nProt>"), std::string::npos) << e.path();
        }

        simulador.Set({{"fault", "none"}});
        EnviarNFes(Env());

        EXPECT_EQ(S("select count(*) from filanfe where numord = " + n), "0");
        EXPECT_EQ(Complement("situacaonfe", n), "6");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + n), "6");
        EXPECT_EQ(Complement("numeroprotocolo", n), protocolo);
        EXPECT_EQ(AtSefaz("select count(*) from nota where nnf = " + n), "1");
        EXPECT_EQ(AtSefaz("select group_concat(cstat) from pedido_autorizacao where nnf = " + n),
                  c.recordLost ? "100,204" : "100");
        if (std::filesystem::exists(pasta / "nfe"))
            EXPECT_EQ(AuthorizedNoteErrors(pasta / "nfe", chave, protocolo), "");
        else
            ADD_FAILURE() << "no NF-e folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Erp, LostAnswers, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
