/*
 * Builds the SQL text of each record operation as a std::string, one function per statement;
 * nothing here runs a query. Values join the text in one of two ways: through S they go in exactly
 * as given, and through Q they become literals made by Quoted. Pieces that differ between
 * databases come from the Dialect passed in: the current-time expression, date parameters and
 * scalar function calls. Where a statement names :_ parameters or a date parameter, the caller
 * binds each of those names before running it.
 */
#include "db/record_statements.h"

#include "db/sql_text.h"

namespace zunfe::SqlFor {

namespace {
// Copies the view into an owned string so it can be joined with +. The value is spliced in without
// quotes.
std::string S(std::string_view v) {
    return std::string(v);
}
std::string Q(std::string_view v) {
    return Quoted(v);
}
}  // namespace

// When branchList is non-empty (text such as "( '01', '02' )"), the update is also limited to
// those branches. With an empty list, only numord and tipo pick the row. For example, novo "2",
// anterior "1", numord 42, an empty list and tipo "S" yield: set situacaonfe and sitanterior to
// the quoted "2" and "1" where numord = 42 and tipoNfe is the quoted "S".
std::string updateQueueState(std::string_view novo, std::string_view anterior, std::string_view numord,
                             std::string_view branchList, std::string_view tipo) {
    std::string sql = " update filanfe set situacaonfe = " + Q(novo) + ", sitanterior = " + Q(anterior);
    if (!branchList.empty())
        sql += " where filial in " + S(branchList) + " and numord = " + S(numord);
    else
        sql += " where numord = " + S(numord);
    return sql + " and tipoNfe = " + Q(tipo);
}

// Oracle gets sysdate written in; every other dialect gets its current-time expression from
// d.Now(). The caller binds :_numOrd, :_codMensagem and :_descricao.
std::string insertInconsistency(const Dialect& d) {
    if (d.IsOracle())
        return " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values "
               "(:_numOrd , :_codMensagem, :_descricao, sysdate)";
    return " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values ( "
           ":_numOrd , :_codMensagem, :_descricao, " +
           d.Now() + ")";
}

// The timestamp comes from d.Now() for every dialect, Oracle included. :_numOrd, :_descricao and
// :_usuario are left for the caller to bind.
std::string insertHistory(const Dialect& d) {
    return " insert into historiconfe (dataprocessamento, numord, historico, usuario) values (" + d.Now() +
           ", :_numOrd , :_descricao , :_usuario )";
}

// Rows are picked the same way as in updateQueueState. An empty branchList leaves out the filial
// filter, so the numord/tipo row is deleted whatever its branch.
std::string deleteQueueRow(std::string_view numord, std::string_view branchList, std::string_view tipo) {
    std::string sql = " delete from filanfe where ";
    if (!branchList.empty()) sql += "filial in " + S(branchList) + " and ";
    return sql + "numord = " + S(numord) + " and tipoNfe = " + Q(tipo);
}

// Copies sitanterior back into situacaonfe, but only for rows in state '2', 'X' or 'Y'. A row in
// any other state is left as it is, so running this again on a row already released changes
// nothing. No branch filter applies here.
std::string releaseQueueRow(std::string_view numord, std::string_view tipo) {
    return "update filanfe set situacaonfe = sitanterior where numord = " + S(numord) +
           " and tipoNfe = " + Q(tipo) + " and situacaonfe in ('2', 'X', 'Y')";
}

// The existence check of the return-queue upsert: whether this finds a row decides between
// updateReturnQueue and insertReturnQueue. In this table the type column is tipoes, not tipoNfe.
std::string selectReturnQueue(std::string_view numord, std::string_view tipo) {
    return "select numord from filaretornonfe where numord = " + S(numord) + " and tipoes = " + Q(tipo);
}

std::string updateReturnQueue(std::string_view state, std::string_view numord, std::string_view tipo) {
    return "update filaretornonfe set situacaoNfe = " + Q(state) + " where numord = " + S(numord) +
           " and tipoes = " + Q(tipo);
}

// The parameter order here is numord, tipo, state, unlike updateReturnQueue's state, numord, tipo.
// numord goes in unquoted; tipo and state go in quoted.
std::string insertReturnQueue(std::string_view numord, std::string_view tipo, std::string_view state) {
    return "insert into filaretornonfe (numord, tipoes, situacaonfe) values (" + S(numord) + ", " + Q(tipo) +
           ", " + Q(state) + ")";
}

// Rows in state R, S, T or V are left alone by this update, so those states cannot be overwritten
// from here. There is no tipo filter: table alone decides which complement row is touched.
std::string updateComplementState(std::string_view table, std::string_view state, std::string_view numord) {
    return "update " + S(table) + " set situacaonfe = " + Q(state) + " where situacaonfe not in( " + Q("R") +
           "," + Q("S") + ", " + Q("T") + "," + Q("V") + " )and numord = " + S(numord);
}

// table is spliced in as bare text, so it must be a complement table name chosen by the caller, as
// in the other table-taking readers.
std::string readComplementState(std::string_view table, std::string_view numord) {
    return "select situacaonfe from " + S(table) + " where numord = " + S(numord);
}

std::string readReceipt(std::string_view table, std::string_view numord) {
    return "select recibonfe from " + S(table) + " where numord = " + S(numord);
}

std::string readAccessKey(std::string_view table, std::string_view numord) {
    return "select chavedeacessonfe from " + S(table) + " where numord = " + S(numord);
}

// chavedeacessonfe is always set. Protocol, receipt and lot are added only when longer than one
// character. For example, protocol "" and lot "7" add nothing, while lot "17" adds lotenfe.
// Protocol and receipt go in unquoted, lot quoted. withDate adds dhprotocolo as the date parameter
// _dataOcorrencia, which the caller must bind.
std::string updateKeyAndProtocol(const Dialect& d, std::string_view table, std::string_view key,
                                 std::string_view protocol, std::string_view receipt, std::string_view lot,
                                 bool withDate, std::string_view numord) {
    std::string sql = "update " + S(table) + " set chavedeacessonfe = " + Q(key);
    if (protocol.size() > 1) sql += " ,numeroprotocolo = " + S(protocol);
    if (receipt.size() > 1) sql += " ,recibonfe = " + S(receipt);
    if (lot.size() > 1) sql += " ,lotenfe = " + Q(lot);
    if (withDate) sql += " ,dhprotocolo = " + d.DateParam("_dataOcorrencia");
    return sql + " where numord = " + S(numord);
}

// Both time and numord go in unquoted, and no tipo narrows the update.
std::string updateEstimatedTime(std::string_view numord, std::string_view time) {
    return "update filanfe set tempomedioestimado = " + S(time) + " where numord = " + S(numord);
}

std::string readProtocol(std::string_view table, std::string_view numord) {
    return "select numeroprotocolo from " + S(table) + " where numord = " + S(numord);
}

std::string readDpecReceipt(std::string_view table, std::string_view numord) {
    return "select recibodpec from " + S(table) + " where numord = " + S(numord);
}

namespace {
// Shared by the cancellation, inutilization and DPEC-receipt updates. quoted chooses a literal or
// a bare value, and the date column is added only when withDate is set, bound as _dataOcorrencia.
std::string UpdateProtocolWithDate(const Dialect& d, std::string_view table, std::string_view protocolColumn,
                                   std::string_view protocol, std::string_view dateColumn, bool withDate,
                                   std::string_view numord, bool quoted) {
    std::string sql =
        "update " + S(table) + " set " + S(protocolColumn) + " = " + (quoted ? Q(protocol) : S(protocol));
    if (withDate) sql += " ," + S(dateColumn) + " = " + d.DateParam("_dataOcorrencia");
    return sql + " where numord = " + S(numord);
}
}  // namespace

// The protocol is written unquoted (quoted = false).
std::string updateCancelProtocol(const Dialect& d, std::string_view table, std::string_view protocol,
                                 bool withDate, std::string_view numord) {
    return UpdateProtocolWithDate(d, table, "numeroprotocolocancelamento", protocol, "dhcancelamento",
                                  withDate, numord, false);
}

std::string updateInutProtocol(const Dialect& d, std::string_view table, std::string_view protocol,
                               bool withDate, std::string_view numord) {
    return UpdateProtocolWithDate(d, table, "numeroprotocoloinutilizacao", protocol, "dhinutilizacao",
                                  withDate, numord, false);
}

std::string readContingencyFlag(std::string_view table, std::string_view numord) {
    return "select flagemitcontingencia from " + S(table) + " where numord = " + S(numord);
}

std::string readInvoiceNumber(std::string_view numord) {
    return "select nnf from dadosnotanfe where numord = " + S(numord);
}

std::string updateInutJustification(std::string_view text, std::string_view numord) {
    return "update dadosnotanfe set justificativainutilizacao = " + Q(text) + " where numord = " + S(numord);
}

// Unlike the two protocols, the receipt is written as a quoted literal.
std::string updateDpecReceipt(const Dialect& d, std::string_view table, std::string_view receipt,
                              bool withDate, std::string_view numord) {
    return UpdateProtocolWithDate(d, table, "recibodpec", receipt, "dhrecibodpec", withDate, numord, true);
}

// Picks the mode rows whose rfilial is either the branch's oid or 1, highest item first, whichever
// of the two the row belongs to. If filial is not in filialcad, the subquery gives no oid and only
// rfilial 1 rows can match.
std::string lerModoEmissao(std::string_view filial) {
    return "select rtipoemissao, xjust, dhcont from DadosModoEmissaoNFe where rfilial in ((select oid from "
           "filialcad where filial = " +
           Q(filial) + "), 1) order by item desc";
}

std::string readDanfeLogo(std::string_view numord) {
    return "select logodanfe from dadosnotanfe where numord = " + S(numord);
}

// digit goes in unquoted as the new tpemis value.
std::string gravarTpEmis(std::string_view digit, std::string_view numord) {
    return " update dadosnotanfe set tpemis = " + S(digit) + " where numord = " + S(numord);
}

// Writes xjust and dhcont only while xjust is null or empty. A justification already stored is
// kept, and later calls leave both columns unchanged.
std::string gravarJustificativaContingencia(const Dialect& d, std::string_view text,
                                            std::string_view numord) {
    return "update dadosnotanfe set xjust = " + Q(text) + " , dhcont = " + d.DateParam("_dataOcorrencia") +
           " where numord = " + S(numord) + " and (xjust is null or xjust = " + "''" + ")";
}

// Returns a row only when recibodpec is neither null nor empty, so an empty result means the note
// has no such receipt.
std::string verificarReciboEpecRead(std::string_view table, std::string_view numord) {
    return "select recibodpec from " + S(table) + " where numord = " + S(numord) +
           " and ( not recibodpec is null and recibodpec <> " + "''" + ")";
}

// Sets state '5' without saving sitanterior, unlike updateQueueState.
std::string verificarReciboEpecMove(std::string_view numord, std::string_view tipo) {
    return "update filanfe set situacaonfe = " + Q("5") + " where numord = " + S(numord) +
           " and tipoNfe = " + Q(tipo);
}

// The Dialect builds the call of the scalar function with numord as its argument.
std::string validateSpecialRegime(const Dialect& d, std::string_view numord) {
    return d.ScalarFunctionCall("fValidaRegimeEspecial", numord);
}

std::string validateSalesReturn(const Dialect& d, std::string_view numord) {
    return d.ScalarFunctionCall("fValidaDevolucaoDeVenda", numord);
}

// Finds a row only when the note's tpnf is 0; for any other tpnf the result is empty.
std::string gravarFlagEmailRead(std::string_view numord) {
    return "select tpnf from dadosnotanfe where tpnf = 0 and numord = " + S(numord);
}

// A femail of 9 is never overwritten by this update.
std::string gravarFlagEmailUpdate(std::string_view value, std::string_view numord) {
    return "update dadosnotanfe set femail = " + S(value) + " where femail <> 9 and numord = " + S(numord);
}

// The only reader here that binds numord as :_numord instead of splicing it in.
std::string arquivarXmlRead() {
    return "SELECT EMITIRGNRE FROM DADOSNOTANFE WHERE NUMORD =:_numord";
}

// DATA takes d.NowUpper(); the caller binds the six :_ names, ARQ_XML included.
std::string arquivarXmlInsert(const Dialect& d) {
    return "INSERT INTO "
           "NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
           "VALUES(" +
           d.NowUpper() + ",:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)";
}

}  // namespace zunfe::SqlFor
