// statusservico, consultarnfe and buscarprotocolonfe run through DoZuNFe
// against the simulator, with the engine set up from settings as the service
// sets it up, recording into a real ERP database.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/command_handlers.h"
#include "commands/do_zunfe.h"
#include "commands/record_tables.h"
#include "common/engine_error.h"
#include "fixtures/engine_at_simulator.h"

namespace zunfe::test {
namespace {

// Runs commands through DoZuNFe against the simulator. Each test starts with order 100 queued by
// QueueRow.
class QueryCommands : public EngineAtSimulator {
  protected:
    void SetUp() override {
        EngineAtSimulator::SetUp();
        QueueRow();
    }

    // Order 100 sent and waiting for its outcome; its invoice number is the note's,
    // since a key that does not carry the invoice's number is not written.
    void QueueRow(int nnf = 1) {
        // Deleting first lets loops call QueueRow again and still leave one row per table for
        // order 100.
        db_->Exec("delete from filanfe");
        db_->Exec("delete from complementonfsaida");
        db_->Exec("delete from dadosnotanfe");
        db_->Exec(
            "insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial) values (100, 'S', '2', "
            "'1', "
            "'01')");
        db_->Exec("insert into complementonfsaida (numord, situacaonfe) values (100, '2')");
        db_->Exec("insert into dadosnotanfe (numord, nnf, tpnf, femail, emitirgnre) values (100, " +
                  std::to_string(nnf) + ", 1, 0, 0)");
    }

    // Always runs as branch 01, order 100, exit note, with both panes attached. The command is
    // returned so tests can read Resposta.
    TZuNFeCmd Run(const std::string& text) {
        TZuNFeCmd cmd;
        cmd.SetComando(text);
        const DbContext ctx = db_->Context();
        DoZuNFeEntrada entrada{.engine = engine_, .db = ctx};
        entrada.row = {.filial = "01", .numord = "100", .tipoNfe = "S"};
        entrada.panes = {.criacao = &criacao_, .contingencia = &contingencia_};
        DoZuNFe(entrada, cmd);
        return cmd;
    }

    // The cells of the first row joined by "|"; "no row" when there is none.
    std::string Cells(const std::string& select) {
        // A soci::row target reads any column list; got_data is false when the select matched
        // nothing.
        soci::row r;
        db_->sql << select, soci::into(r);
        if (!db_->sql.got_data()) return "no row";
        std::string out;
        for (std::size_t i = 0; i < r.size(); ++i) out += (i ? "|" : "") + CellText(r, i);
        return out;
    }
    // situacaonfe|chave|protocolo|recibo|lote of order 100's complement row.
    std::string Complemento() {
        return Cells(
            "select situacaonfe, chavedeacessonfe, numeroprotocolo, recibonfe, lotenfe from "
            "complementonfsaida "
            "where numord = 100");
    }
    // Each entry is the message code and description joined by a space, e.g. "N08 Erro ...".
    std::vector<std::string> Inconsistencias() {
        return db_->Column(
            "select codmensagem || ' ' || descricao from inconsistencianfe where numord = 100");
    }
    std::string Fila() { return Cells("select situacaonfe from filaretornonfe where numord = 100"); }
    std::string Femail() { return Cells("select femail from dadosnotanfe where numord = 100"); }

    // A note of its own number each time: the simulator remembers every number.
    sim::NotaFiscal Nota() {
        sim::NotaFiscal nf;
        nf.nNF = ++numero_;
        nf.cNF = std::to_string(30000000 + nf.nNF);
        return nf;
    }

    static inline int numero_ = 0;
    MemoryPane criacao_, contingencia_;
};

// The answer is the service message followed by the [STATUS] section. The status query changes no
// row.
TEST_P(QueryCommands, StatusAnswersWithItsSection) {
    const TableRows before = RecordRows(db_->sql);
    const TZuNFeCmd cmd = Run("NFE.StatusServico");
    const TNFeStatusServico& s = engine_.WebServices.StatusServico;
    EXPECT_EQ(cmd.Resposta(),
              s.Msg() + "[STATUS]\r\nVersao=" + s.verAplic + "\r\nTpAmb=2\r\nVerAplic=" + s.verAplic +
                  "\r\nCStat=107\r\nXMotivo=" + s.xMotivo +
                  "\r\nCUF=35\r\nDhRecbto=" + AnswerDate(s.dhRecbto) + "\r\nTMed=" + std::to_string(s.TMed) +
                  "\r\nDhRetorno=" + AnswerDate(s.dhRetorno) + "\r\nXObs=" + s.xObs + "\r\n");
    EXPECT_FALSE(s.verAplic.empty());
    // AnswerDate yields 17 characters.
    EXPECT_EQ(AnswerDate(s.dhRecbto).size(), 17u);
    EXPECT_EQ(RowChanges(before, RecordRows(db_->sql)), std::set<std::string>{});
}

// With the key, receipt 555, mode, 0 and an empty last parameter, the query records the
// authorization. criacao gives state 6 in the creation pane, contingencia gives 9 in the
// contingency pane. The queue row is removed and femail becomes 1.
TEST_P(QueryCommands, QueryOfAnAuthorizedKeyRecordsItsProtocol) {
    struct Caso {
        std::string modo, estado;
        bool contingencia;
    } casos[] = {{"criacao", "6", false}, {"contingencia", "9", true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.modo);
        const sim::NotaFiscal nf = Nota();
        // The queued invoice number must be the note's, or its key is not written.
        QueueRow(nf.nNF);
        const std::string nProt = sim_->Authorize(nf);
        const TZuNFeCmd cmd = Run("NFE.consultarnfe(" + nf.Chave() + ",555," + c.modo + ",0,)");
        EXPECT_NE(cmd.Resposta().find("\r\n[CONSULTA]\r\n"), std::string::npos) << cmd.Resposta();
        EXPECT_NE(cmd.Resposta().find("CStat=100\r\n"), std::string::npos) << cmd.Resposta();
        EXPECT_NE(cmd.Resposta().find("ChNFe=" + nf.Chave() + "\r\n"), std::string::npos);
        EXPECT_NE(cmd.Resposta().find("NProt=" + nProt + "\r\n"), std::string::npos);
        EXPECT_EQ(Complemento(), c.estado + "|" + nf.Chave() + "|" + nProt + "|555|100");
        EXPECT_EQ(Fila(), c.estado);
        EXPECT_EQ(Cells("select tiponfe from filanfe where numord = 100"), "no row");
        EXPECT_EQ(Femail(), "1");
        const MemoryPane& pane = c.contingencia ? contingencia_ : criacao_;
        ASSERT_FALSE(pane.lines.empty());
        EXPECT_EQ(Unstamped(pane.lines.back()),
                  "[TS OK] Numord: 100. Nota enviada com êxito. Protocolo: " + nProt);
        EXPECT_EQ(Inconsistencias(), std::vector<std::string>{});
        // QueueRow does not clear filaretornonfe, so it is emptied here for the next mode's Fila
        // check.
        db_->Exec("delete from filaretornonfe");
    }
}

// Send and query commands refuse, before any work, an environment other than
// 1 or 2 and a key other than 44 digits, and never turn a note the SEFAZ
// settled into a failure: the refusal is one line in the pane and the log
// file, and no row changes.
TEST_P(QueryCommands, SendAndQueryCommandsRefuseBadParametersAndSettledNotes) {
    const sim::NotaFiscal nf = Nota();
    const std::string nProt = sim_->Authorize(nf);
    // Taken from a second Nota, so its number is never authorized at the simulator.
    const std::string desconhecida = Nota().Chave();  // never sent: the SEFAZ answers 217
    const struct {
        const char* estado;
        std::string comando;
        bool contingencia;
        std::string motivo;
    } casos[] = {
        {"6", "NFE.criarenviarnfe(-1,100)", false,
         "Ambiente inválido: [-1]; use 1 (produção) ou 2 (homologação)."},
        {"2", "NFE.criarenviarnfe(3,100)", false,
         "Ambiente inválido: [3]; use 1 (produção) ou 2 (homologação)."},
        {"6", "NFE.consultarnfe('" + nf.Chave() + "',555,criacao,0,)", false,
         "Chave de acesso inválida: ['" + nf.Chave() + "']; a chave tem 44 dígitos."},
        {"6", "NFE.criarenviarnfe(2,100)", false,
         "Nota na situação 6 (autorizada), que criarenviarnfe não altera."},
        {"9", "NFE.contingencianfe(2,100," + nf.Chave() + ")", true,
         "Nota na situação 9 (autorizada após contingência), que contingencianfe não altera."},
        {"7", "NFE.consultarnfe(" + nf.Chave() + ",555,criacao,0,)", false,
         "Nota na situação 7 (inutilizada), que consultarnfe não altera."},
        {"8", "NFE.buscarprotocolonfe(" + (arquivos_ / "nada.xml").string() + ",123,)", false,
         "Nota na situação 8 (cancelada), que buscarprotocolonfe não altera."},
        // The query runs (it may record the authorization again); its rejection is refused.
        {"6", "NFE.consultarnfe(" + desconhecida + ",555,criacao,0,)", false,
         "Nota na situação 6 (autorizada), que consultarnfe não altera."},
    };
    // Each case rebuilds order 100 and sets the complement's state, key and protocol before the
    // snapshot. Panes are cleared, so back() is this case's line.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.comando + " in state " + c.estado);
        QueueRow(nf.nNF);
        db_->Exec(std::string("update complementonfsaida set situacaonfe = '") + c.estado +
                  "', chavedeacessonfe = '" + nf.Chave() + "', numeroprotocolo = '" + nProt +
                  "' where numord = 100");
        criacao_.lines.clear();
        contingencia_.lines.clear();
        const TableRows before = RecordRows(db_->sql);

        // The return value is unused; the refusal is read from the pane and the log file.
        Run(c.comando);

        EXPECT_EQ(RowChanges(before, RecordRows(db_->sql)), std::set<std::string>{});
        const MemoryPane& pane = c.contingencia ? contingencia_ : criacao_;
        ASSERT_FALSE(pane.lines.empty());
        // The same line must end both the pane and the log file.
        const std::string linha = "[TS ERRO] Numord: 100. Comando recusado. " + c.motivo;
        EXPECT_EQ(Unstamped(pane.lines.back()), linha);
        const std::vector<std::string> log = db_->LogLines();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(Unstamped(log.back()), linha);
    }
}

// The SEFAZ authorized the note, but its key and protocol cannot be written
// (another key is stored for the invoice): the note is not recorded authorized
// without its protocol; the row waits with the reason.
TEST_P(QueryCommands, AnAuthorizationWhoseProtocolCannotBeWrittenIsNotRecorded) {
    const sim::NotaFiscal nf = Nota();
    QueueRow(nf.nNF);
    const std::string outra = Nota().Chave();
    // Another note's key is stored for the invoice, so writing the authorized key and protocol
    // fails.
    db_->Exec("update complementonfsaida set chavedeacessonfe = '" + outra + "' where numord = 100");
    const std::string nProt = sim_->Authorize(nf);

    Run("NFE.consultarnfe(" + nf.Chave() + ",555,criacao,0,)");

    // The complement is in state A with the other key and no protocol. The queue row stays, in
    // state 1, and femail is not set. A single N08 names the protocol and the key.
    EXPECT_EQ(Complemento(), "A|" + outra + "|-|-|-");
    EXPECT_EQ(Fila(), "A");
    EXPECT_EQ(Cells("select situacaonfe from filanfe where numord = 100"), "1");
    EXPECT_NE(Femail(), "1");
    EXPECT_EQ(Inconsistencias(), std::vector<std::string>{"N08 Erro ao gravar protocolo da nota autorizada. "
                                                          "Protocolo: " +
                                                          nProt + ". ChaveAcesso: " + nf.Chave()});
}

TEST_P(QueryCommands, QueryOfAnUnknownKeyRecordsOnlyARejectionWithAReceipt) {
    const sim::NotaFiscal nf = Nota();  // never sent
    const TableRows before = RecordRows(db_->sql);
    // With receipt 99 nothing is recorded, though the answer still has a [CONSULTA] section.
    const TZuNFeCmd consulta = Run("NFE.consultarnfe(" + nf.Chave() + ",99,criacao,0,)");
    EXPECT_NE(consulta.Resposta().find("[CONSULTA]"), std::string::npos);
    EXPECT_EQ(RowChanges(before, RecordRows(db_->sql)), std::set<std::string>{});

    Run("NFE.consultarnfe(" + nf.Chave() + ",555,criacao,0,)");
    // The rejection reason is read from the engine's last query.
    const std::string motivo = engine_.WebServices.Consulta.XMotivo;
    ASSERT_TRUE(IsRejection(motivo)) << motivo;
    // With receipt 555 the rejection is recorded: state B and an N03 naming the receipt and key.
    EXPECT_EQ(Complemento(), "B|-|-|-|-");
    EXPECT_EQ(Inconsistencias(),
              std::vector<std::string>{"N03 Erro. Mensagem: Erro ao recuperar protocolo[0]. " + motivo +
                                       ". Recibo: 555. ChaveAcesso: " + nf.Chave()});
    EXPECT_EQ(Unstamped(criacao_.lines.back()),
              "[TS ERRO] Numord: 100. Mensagem: Erro ao recuperar protocolo[0]. " + motivo +
                  ". Recibo: 555. ChaveAcesso: " + nf.Chave());
}

TEST_P(QueryCommands, ProtocolSearchByReceiptRecordsTheAuthorization) {
    const sim::NotaFiscal nf = Nota();
    QueueRow(nf.nNF);
    const std::string assinada = sim::SignAsCompany(nf.Xml(), "infNFe");
    // The signed note is sent straight to the simulator to obtain a receipt number for
    // buscarprotocolonfe.
    const std::string envio = sim_->Answer("NFeAutorizacao4", sim::EnviNFe(assinada, false));
    const std::string nRec = sim::Field(envio, "nRec");
    ASSERT_FALSE(nRec.empty()) << envio;
    // Only the auxiliary copy exists: it is written under the first name.
    const std::filesystem::path arquivo = arquivos_ / (nf.Chave() + "-nfe.xml");
    const std::filesystem::path auxiliar = arquivos_ / "aux.xml";
    WriteFile(auxiliar, assinada);

    const TZuNFeCmd cmd =
        Run("NFE.buscarprotocolonfe(" + arquivo.string() + "," + nRec + "," + auxiliar.string() + ")");
    // The command wrote the note under the key name from the auxiliary copy.
    EXPECT_TRUE(std::filesystem::exists(arquivo));
    const std::string& r = cmd.Resposta();
    EXPECT_NE(r.find("[RETORNO]\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find("NRec=" + nRec + "\r\n"), std::string::npos) << r;
    ASSERT_NE(r.find("[NFE" + std::to_string(nf.nNF) + "]\r\n"), std::string::npos) << r;
    // The protocol is read from the engine's first returned protocol entry.
    const std::string nProt = engine_.WebServices.Retorno.ProtDFe.at(0).nProt;
    EXPECT_NE(r.find("NProt=" + nProt + "\r\n"), std::string::npos) << r;
    // The receipt is stored as recibo, next to lote 100.
    EXPECT_EQ(Complemento(), "6|" + nf.Chave() + "|" + nProt + "|" + nRec + "|100");
    EXPECT_EQ(Fila(), "6");
    EXPECT_EQ(Unstamped(criacao_.lines.back()),
              "[TS OK] Numord: 100. Nota enviada com êxito. Protocolo: " + nProt);
    EXPECT_EQ(Inconsistencias(), std::vector<std::string>{});
}

// The note is authorized at the simulator, so each failure comes from the fault. consultarnfe
// gives N12 and buscarprotocolonfe N08; both leave state A and femail 0, and both count as
// communication failures.
TEST_P(QueryCommands, TransportFaultIsACommunicationFailureAndNothingIsAuthorized) {
    const sim::NotaFiscal nf = Nota();
    const std::string nProt = sim_->Authorize(nf);
    const std::filesystem::path arquivo = arquivos_ / "nota.xml";
    WriteFile(arquivo, sim::SignAsCompany(nf.Xml(), "infNFe"));
    struct Caso {
        std::string comando, fault, codigo, inicio;
    } casos[] = {
        {"NFE.consultarnfe(" + nf.Chave() + ",555,criacao,0,)", "close", "N12",
         "Erro no webservice[41]. Mensagem: "},
        {"NFE.consultarnfe(" + nf.Chave() + ",555,criacao,0,)", "http503", "N12",
         "Erro no webservice[41]. Mensagem: "},
        {"NFE.buscarprotocolonfe(" + arquivo.string() + ",123456789012345,)", "close", "N08",
         "Erro no webservice. Mensagem: "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.comando + " " + c.fault);
        QueueRow();
        // Inconsistencies are deleted so each case sees exactly its own one.
        db_->Exec("delete from inconsistencianfe");
        sim_->Set({{"fault", c.fault}});
        Run(c.comando);
        // The fault is cleared right after the run, so the next case reaches a working simulator.
        sim_->Set({{"reset", "1"}});
        EXPECT_EQ(Complemento(), "A|-|-|-|-");
        EXPECT_EQ(Fila(), "A");
        const std::vector<std::string> erros = Inconsistencias();
        ASSERT_EQ(erros.size(), 1u);
        // rfind with position 0 is a starts-with check.
        EXPECT_EQ(erros[0].rfind(c.codigo + " " + c.inicio, 0), 0u) << erros[0];
        EXPECT_TRUE(IsCommunicationFailure(erros[0])) << erros[0];
        EXPECT_EQ(Femail(), "0");
    }
    EXPECT_FALSE(nProt.empty());
}

// A method outside the command table throws EZuDFeException quoting the whole text and leaves the
// response empty. Here the entry is built from just the engine and the context.
TEST_P(QueryCommands, MethodsOutsideTheTableRaise) {
    struct Caso {
        std::string comando, erro;
    } casos[] = {
        {"NFE.Imprimir", "Comando inválido (NFE.Imprimir)"},
        {"NFE.assinarnfe(2,1)", "Comando inválido (NFE.assinarnfe(2,1))"},
    };
    for (const Caso& c : casos) {
        TZuNFeCmd cmd;
        cmd.SetComando(c.comando);
        const DbContext ctx = db_->Context();
        try {
            DoZuNFe(DoZuNFeEntrada(engine_, ctx), cmd);
            ADD_FAILURE() << c.comando;
        } catch (const EZuDFeException& e) {
            EXPECT_EQ(e.what(), c.erro);
        }
        EXPECT_EQ(cmd.Resposta(), "");
    }
}

// Every QueryCommands test runs once per backend.
INSTANTIATE_TEST_SUITE_P(Db, QueryCommands, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace zunfe::test
