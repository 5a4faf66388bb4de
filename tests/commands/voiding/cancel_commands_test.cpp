// CancelarNFe, inutilizarnfe and cancelarinutilizarnfe run through DoZuNFe
// against the simulator, with the engine set up from settings as the service
// sets it up, recording into a real ERP database. Every processed document is
// judged by xmllint and xmlsec1.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "commands/do_zunfe.h"
#include "commands/record_tables.h"
#include "fixtures/engine_at_simulator.h"
#include "fixtures/xml_check.h"

namespace zunfe::test {
namespace {

class VoidCommands : public EngineAtSimulator {
  protected:
    void AddSettings(ServiceSettings& s) override {
        s.localCan = (arquivos_ / "eventos").string();
        s.localInu = (arquivos_ / "inu").string();
    }

    // Order 100 queued for the worker's action, state `fila` ("4" cancellation, "3" inutilização).
    void QueueRow(const std::string& fila) {
        db_->Exec("delete from filanfe");
        db_->Exec("delete from filaretornonfe");
        db_->Exec("delete from complementonfsaida");
        db_->Exec("delete from dadosnotanfe");
        db_->Exec(
            "insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial) values (100, 'S', '" +
            fila + "', '6', '01')");
        db_->Exec("insert into complementonfsaida (numord, situacaonfe) values (100, '6')");
        db_->Exec(
            "insert into dadosnotanfe (numord, nnf, tpnf, femail, emitirgnre) values (100, 1, 1, 2, 0)");
    }

    TZuNFeCmd Run(const std::string& text) {
        TZuNFeCmd cmd;
        cmd.SetComando(text);
        const DbContext ctx = db_->Context();
        DoZuNFe({.engine = engine_,
                 .db = ctx,
                 .row = {.filial = "01", .numord = "100", .tipoNfe = "S"},
                 .panes = {.cancelamento = &cancelamento_, .inutilizacao = &inutilizacao_},
                 .mail = {},
                 .localPdf = {},
                 .pump = {}},
                cmd);
        return cmd;
    }

    // The first cell of the first row as text; "null" when there is none.
    std::string Cell(const std::string& select) {
        soci::row r;
        db_->sql << select, soci::into(r);
        if (!db_->sql.got_data() || r.get_indicator(0) == soci::i_null) return "null";
        return CellText(r, 0);
    }
    std::string Estado() { return Cell("select situacaonfe from complementonfsaida where numord = 100"); }
    std::string Fila() { return Cell("select situacaonfe from filaretornonfe where numord = 100"); }
    std::string Inconsistencias() {
        std::string out;
        for (const std::string& l :
             db_->Column("select codmensagem || ' ' || descricao from inconsistencianfe where numord = 100"))
            out += l + "\n";
        return out;
    }

    // A note authorized at the simulator; its key.
    std::string Autorizada() {
        sim::NotaFiscal nf;
        nf.nNF = ++numero_;
        nf.cNF = std::to_string(40000000 + nf.nNF);
        sim_->Authorize(nf);
        return nf.Chave();
    }
    // The month folder of today, as the engine separates files by month.
    static std::string Mes() {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        char b[8];
        std::strftime(b, sizeof b, "%Y%m", &tm);
        return b;
    }
    // The processed documents the command left, each checked by xmllint and xmlsec1.
    void ExpectValidDocument(const std::filesystem::path& file, const std::string& schema,
                             const std::string& signedElement) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        const std::string xml = ReadFile(file);
        EXPECT_EQ(SchemaErrors(xml, schema), "");
        EXPECT_EQ(SignatureErrors(xml, signedElement), "");
    }

    static inline int numero_ = 0;
    MemoryPane cancelamento_, inutilizacao_;
};

TEST_P(VoidCommands, CancelsAnAuthorizedNote) {
    const std::string chave = Autorizada();
    QueueRow("4");
    const TZuNFeCmd cmd = Run("NFE.CancelarNFe(" + chave + ",Cancelamento por erro de digitacao)");
    EXPECT_EQ(cmd.Resposta().rfind("[CANCELAMENTO]\r\n", 0), 0u) << cmd.Resposta();
    EXPECT_NE(cmd.Resposta().find("\r\nCStat=135\r\n"), std::string::npos);
    EXPECT_EQ(Estado(), "8") << Inconsistencias();
    EXPECT_EQ(Fila(), "8");
    EXPECT_EQ(Cell("select numeroprotocolocancelamento from complementonfsaida where numord = 100").size(),
              15u);
    EXPECT_EQ(Cell("select femail from dadosnotanfe where numord = 100"), "1");
    ExpectValidDocument(arquivos_ / "eventos" / Mes() / ("110111" + chave + "01-procEventoNFe.xml"),
                        "procEventoCancNFe_v1.00.xsd", "infEvento");
}

// The cancellation is registered but its answer lost: the row ends as a
// communication failure, and the next request finds the cancellation by key
// instead of sending it again.
TEST_P(VoidCommands, CancellationBehindALostAnswerIsRecordedFromTheQuery) {
    for (const char* fault : {"after-close", "after-empty"}) {
        SCOPED_TRACE(fault);
        const std::string chave = Autorizada();
        QueueRow("4");
        sim_->Set({{"fault", fault}, {"fault-service", "NFeRecepcaoEvento4"}, {"fault-count", "1"}});
        Run("NFE.CancelarNFe(" + chave + ",Cancelamento por erro de digitacao)");
        // A closed kept-alive connection may be retried by the transport: the
        // repeat is then refused as a duplicate and found by the query at once.
        if (Estado() != "8") {
            EXPECT_EQ(Estado(), "J");
            EXPECT_NE(Inconsistencias().find("C08 "), std::string::npos) << Inconsistencias();
        }

        QueueRow("4");
        const TZuNFeCmd cmd = Run("NFE.CancelarNFe(" + chave + ",Cancelamento por erro de digitacao)");
        EXPECT_NE(cmd.Resposta().find("\r\nCStat=101\r\n"), std::string::npos) << cmd.Resposta();
        EXPECT_EQ(Estado(), "8") << Inconsistencias();
        EXPECT_EQ(
            Cell("select numeroprotocolocancelamento from complementonfsaida where numord = 100").size(),
            15u);
        // The processed event the lost answer would have given comes from the query.
        ExpectValidDocument(arquivos_ / "eventos" / Mes() / ("110111" + chave + "01-procEventoNFe.xml"),
                            "procEventoCancNFe_v1.00.xsd", "infEvento");
    }
}

TEST_P(VoidCommands, VoidsARangeAlsoBehindALostAnswer) {
    struct Caso {
        const char* fault;  // empty: no fault
        int ini;
    } casos[] = {{"", 9100}, {"after-close", 9110}, {"after-empty", 9120}};
    const std::string dig = GetParam() == Backend::Sqlite ? "1" : "2";  // each database its own numbers
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.fault);
        const std::string ini = dig + std::to_string(c.ini), fim = dig + std::to_string(c.ini + 2);
        const std::string comando =
            "NFE.inutilizarnfe(11222333000181, Numeracao pulada por falha no sistema, 26, "
            "55, 1, " +
            ini + ", " + fim + ")";
        QueueRow("3");
        if (*c.fault) {
            sim_->Set({{"fault", c.fault}, {"fault-service", "NFeInutilizacao4"}, {"fault-count", "1"}});
            Run(comando);  // lost, or already recovered through a transport retry (as above)
            QueueRow("3");
        }
        const TZuNFeCmd cmd = Run(comando);
        EXPECT_EQ(Estado(), "7") << Inconsistencias();
        EXPECT_EQ(Fila(), "7");
        EXPECT_EQ(
            Cell("select numeroprotocoloinutilizacao from complementonfsaida where numord = 100").size(),
            15u);
        EXPECT_NE(cmd.Resposta().find("[INUTILIZACAO]\r\n"), std::string::npos) << cmd.Resposta();
        const std::string id = "35261122233300018155001" + sim::Pad(ini, 9) + sim::Pad(fim, 9);
        ExpectValidDocument(arquivos_ / "inu" / Mes() / (id + "-procInutNFe.xml"), "procInutNFe_v4.00.xsd",
                            "infInut");
    }
}

TEST_P(VoidCommands, CancelInutilizeVoidsOnlyANoteWithoutProtocol) {
    const std::string dig = GetParam() == Backend::Sqlite ? "3" : "4";
    // Authorized after all: nothing changes.
    const std::string chave = Autorizada();
    QueueRow("2");
    const TableRows antes = RecordRows(db_->sql);
    Run("NFE.cancelarinutilizarnfe(11222333000181,Tempo de resposta da SEFAZ muito alto para a nota fiscal "
        "eletronica,26,55,1," +
        std::to_string(numero_) + "," + std::to_string(numero_) + "," + chave +
        ",Nota fiscal eletronica gerada com dados incorretos)");
    EXPECT_EQ(RowChanges(antes, RecordRows(db_->sql)), std::set<std::string>{});

    // Never authorized: its number is voided and the justification kept.
    sim::NotaFiscal nunca;
    nunca.nNF = std::stoi(dig + "9500");
    QueueRow("2");
    Run("NFE.cancelarinutilizarnfe(11222333000181,Tempo de resposta da SEFAZ muito alto para a nota fiscal "
        "eletronica,26,55,1," +
        std::to_string(nunca.nNF) + "," + std::to_string(nunca.nNF) + "," + nunca.Chave() +
        ",Nota fiscal eletronica gerada com dados incorretos)");
    EXPECT_EQ(Estado(), "7") << Inconsistencias();
    EXPECT_EQ(Cell("select justificativainutilizacao from dadosnotanfe where numord = 100"),
              "Tempo de resposta da SEFAZ muito alto para a nota fiscal eletronica");
}

INSTANTIATE_TEST_SUITE_P(Db, VoidCommands, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
