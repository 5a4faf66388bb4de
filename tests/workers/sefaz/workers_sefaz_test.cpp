// The send, cancellation and inutilização workers carrying queued rows through the
// simulator to their final states on a SQLite and a PostgreSQL ERP.
#include "workers_sefaz_fixture.h"

namespace zunfe::test {
namespace {

// A queued invoice goes the whole road: assembled, signed, sent, authorized,
// recorded with key and protocol, and saved with its protocol; synchronously
// and by receipt.
TEST_P(WorkersAtSefaz, QueuedInvoiceEndsAuthorizedWithKeyProtocolAndFile) {
    // Both modes run in one test, each on its own numord (201 or 203) so the second pass never
    // sees the first pass's rows; only settings.sincrono changes between them.
    for (const bool sincrono : {true, false}) {
        SCOPED_TRACE(sincrono ? "synchronous" : "by receipt");
        const std::string numord = sincrono ? "201" : "203";
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, numord);
        settings.sincrono = sincrono;

        EnviarNFes(Env());

        // A row sent successfully leaves filanfe, so a count of zero shows the worker finished it.
        EXPECT_EQ(S("select count(*) from filanfe where numord = " + numord), "0");
        // On failure the streamed description from inconsistencianfe shows why the row was
        // rejected.
        EXPECT_EQ(S("select count(*) from inconsistencianfe where numord = " + numord), "0")
            << S("select descricao from inconsistencianfe where numord = " + numord);
        EXPECT_EQ(S("select situacaonfe from complementonfsaida where numord = " + numord), "6");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + numord), "6");
        const std::string chave =
            S("select chavedeacessonfe from complementonfsaida where numord = " + numord);
        // ASSERT rather than EXPECT: a malformed key would make the file check below meaningless.
        ASSERT_EQ(chave.size(), 44u) << chave;
        const std::string protocolo =
            S("select numeroprotocolo from complementonfsaida where numord = " + numord);
        EXPECT_EQ(protocolo.size(), 15u) << protocolo;
        EXPECT_EQ(S("select femail from dadosnotanfe where numord = " + numord), "1");
        // The note file in the NF-e folder carries the authorization protocol.
        EXPECT_EQ(AuthorizedNoteErrors(pasta / "nfe", chave, protocolo), "");
    }
}

TEST_P(WorkersAtSefaz, QueuedCancellationAndInutilizacaoReachTheirFinalStates) {
    // The simulator must already hold note 11 as authorized, or the cancellation of its key would
    // have nothing to cancel.
    sim::NotaFiscal nf;
    nf.nNF = 11;
    simulador.Authorize(nf);
    // Row 101 carries the cancellation, with the simulator's key and a justification; row 103
    // carries the inutilização of number 90.
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (101, 'S', '4', '01')");
    db->Exec(
        "insert into complementonfsaida (numord, situacaonfe, chavedeacessonfe, justificativa) values (101, "
        "'6', '" +
        nf.Chave() + "', 'Cancelamento por erro, de digitação')");
    db->Exec("insert into dadosnotanfe (numord, nnf, tpnf, femail, emitirgnre) values (101, 11, 1, 2, 0)");
    db->Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (103, 'S', '3', '01')");
    // Row 103 still needs its complementonfsaida and dadosnotanfe rows, which hold the number
    // range and justification the worker reads.
    db->Exec("insert into complementonfsaida (numord) values (103)");
    db->Exec(
        "insert into dadosnotanfe (numord, cnpj, demi, mod, serie, nnf, justificativainutilizacao, tpnf, "
        "femail, emitirgnre) values (103, '11222333000181', '2026-03-01 10:00:00', 55, 1, 90, "
        "'Numeracao pulada por falha no sistema', 1, 2, 0)");

    // Each worker runs once over the same queue and picks only the row of its own kind.
    CancelarNFes(Env());
    InutilizarNFes(Env());

    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    EXPECT_EQ(S("select situacaonfe from complementonfsaida where numord = 101"), "8");
    EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 101"), "8");
    EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 103"), "7");
    EXPECT_EQ(S("select count(*) from inconsistencianfe"), "0");
}

// Every test of the fixture runs once on SQLite and once on PostgreSQL, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Erp, WorkersAtSefaz, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
