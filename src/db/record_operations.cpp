/*
 * Writes and reads single records of the invoice tables (queue, return queue, complement tables,
 * invoice data, history, inconsistencies) by numord. Most functions check their inputs through a
 * RecordOp, which carries the error code and message texts, then build the statement with SqlFor
 * and run it inside RecordOp::Guarded. The two inserts, InsertHistory and InsertInconsistency, and
 * the XML archive run their statements directly and report failures through the outcome, the
 * history and the database log themselves. Reads give back "0" or an empty string when nothing is
 * usable. The only shared state is the branch list cache, which BuildBranchList fills once and
 * ClearBranchListCache empties.
 */
#include "db/record_operations.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "common/text_encoding.h"
#include "db/record_statements.h"
#include "db/sql_text.h"

namespace zunfe {

namespace {

// The ERP's checks compare texts after trimming; blank means empty after Trim.
bool Blank(std::string_view text) {
    return Trim(text).empty();
}

// A NULL or unread column comes back as an empty string, so callers can test it with Blank or
// empty().
std::string Text(const std::optional<std::string>& value) {
    return value.value_or("");
}

// "...na tabela [" + "]. Erro: campos tipoNfe e/ou numOrd vazios." and its log form: the
// table is chosen after the check, so the brackets stay empty.
MissingTexts ComplementMissing(const std::string& head, const std::string& logHead) {
    // The first two texts share the same head and the third uses the log head and names only
    // numOrd; the heads end in "[", so the texts read "...na tabela []...".
    return {head + "]. Erro: campos tipoNfe e/ou numOrd vazios.",
            head + "]. Erro: campos tipoNfe e/ou numOrd vazios.", logHead + "]. Erro: campo numOrd vazio."};
}

}  // namespace

// Appends one history row for numord with the context's user; it is the sink the other writers
// report through, and it reports its own failures only to the outcome and the log, never back to
// itself.
void InsertHistory(const DbContext& db, std::string_view text, std::string_view numord) {
    const std::string subject = "Erro ao tentar inserir registro na tabela [historiconfe]. ";
    // All three values are required, the user included; when any is empty, nothing is inserted and
    // only the log line is written.
    if (numord.empty() || text.empty() || db.user.empty()) {
        WriteDbLog(db, subject + "Erro: campos numOrd, descricao e/ou usuario vazios.");
        return;
    }
    // A numord with any non-digit character is logged and dropped before any statement is built.
    if (!IsDigits(numord)) {
        WriteDbLog(db, InvalidNumordText(subject, numord));
        return;
    }
    // The ERP doubled the quotes although the text is a parameter: the stored
    // history carries two quotes, and its readers expect that.
    std::string folded;
    // Line breaks are removed first, then each quote is doubled, so "it's" is stored as "it''s".
    for (char c : RemoveLineBreaks(text)) {
        folded += c;
        if (c == '\'') folded += '\'';
    }
    // The length check runs after the quotes are doubled, so quotes count twice; a text longer
    // than 255 by Utf8Length is cut to its first 254 by Utf8Left.
    if (Utf8Length(folded) > 255) folded = Utf8Left(folded, 254);
    const std::string sql = SqlFor::insertHistory(db.dialect);
    try {
        SqlCommand(db.sql, sql)
            .Text("_numOrd", std::string(numord))
            .Text("_descricao", folded)
            .Text("_usuario", db.user)
            .Execute();
    } catch (const std::exception& e) {
        // The outcome receives the full line, with the statement, as well as the bare database
        // error; the same line then goes to the log.
        RaiseInOutcome(db, subject + "Script:" + sql + ".Erro: " + DbErrorMessage(e), DbErrorMessage(e));
        WriteDbLog(db, subject + "Script:" + sql + ".Erro: " + DbErrorMessage(e));
    }
}

// Records one inconsistency (code plus description) for numord; a failed insert is also echoed
// into the history.
void InsertInconsistency(const DbContext& db, std::string_view code, std::string_view text,
                         std::string_view numord) {
    const std::string subject = "Erro ao tentar inserir registro na tabela [inconsistencianfe]. ";
    // Missing fields are reported through InsertHistory, which needs numord itself, so with an
    // empty numord only the two log lines are written.
    if (code.empty() || numord.empty() || text.empty()) {
        InsertHistory(db, subject + "Erro: campos codMensagem, descricao e/ou numOrd vazios.", numord);
        WriteDbLog(db, subject + "Erro: campos  codMensagem, descricao e/ou numOrd vazios.");
        return;
    }
    if (!IsDigits(numord)) {
        WriteDbLog(db, InvalidNumordText(subject, numord));
        return;
    }
    std::string folded;
    // Unlike InsertHistory, quotes are removed here rather than doubled: "it's" is stored as
    // "its".
    for (char c : RemoveLineBreaks(text))
        if (c != '\'') folded += c;
    // Utf8Left is applied unconditionally, keeping at most 500 of the folded text.
    folded = Utf8Left(folded, 500);
    const std::string sql = SqlFor::insertInconsistency(db.dialect);
    try {
        SqlCommand(db.sql, sql)
            .Text("_numOrd", std::string(numord))
            .Text("_codMensagem", std::string(code))
            .Text("_descricao", folded)
            .Execute();
    } catch (const std::exception& e) {
        const std::string error = DbErrorMessage(e);
        RaiseInOutcome(db, subject + "Script:" + sql + ".Erro: " + error, error);
        // The history line is the bare error immediately followed by the statement text, without a
        // separator.
        InsertHistory(db, error + sql, numord);
        WriteDbLog(db, subject + "Script:" + sql + ".Erro: " + error);
    }
}

// Moves a queue row from anterior to novo; novo, numord and tipo are required, while anterior and
// filial may be empty.
void UpdateQueueState(const DbContext& db, std::string_view novo, std::string_view anterior,
                      std::string_view numord, std::string_view filial, std::string_view tipo) {
    const RecordOp op{.code = "01",
                      .missing = MissingTexts::All(
                          "Erro ao tentar atualizar registro na tabela [filanfe]. Erro: campos situacaoNfe, "
                          "tipoNfe e/ou numOrd vazios."),
                      .prefix = "Erro ao tentar atualizar registro na tabela [filanfe]. Script:"};
    if (!op.RequireFields(db, numord, {novo, numord, tipo})) return;
    // An empty filial passes an empty branch list instead of calling BuildBranchList; otherwise
    // the cached list is used, so the filial passed here only matters on the first build after a
    // clear.
    const std::string sql =
        SqlFor::updateQueueState(novo, anterior, numord, filial.empty() ? "" : BuildBranchList(filial), tipo);
    // The statement carries its values inline, so nothing is bound; failures are handled by the
    // RecordOp with code "01".
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).Execute(); });
}

// Deletes the queue row for numord and tipo, restricted to the branch list when filial is given.
void DeleteQueueRow(const DbContext& db, std::string_view numord, std::string_view filial,
                    std::string_view tipo) {
    const RecordOp op{
        .code = "02",
        .missing = MissingTexts::All(
            "Erro ao tentar excluir registro na tabela [filanfe]. Erro: campos tipoNfe e/ou numOrd vazios."),
        .prefix = "Erro ao tentar excluir registro na tabela [filanfe]. Script:"};
    if (!op.RequireFields(db, numord, {numord, tipo})) return;
    const std::string sql =
        SqlFor::deleteQueueRow(numord, filial.empty() ? "" : BuildBranchList(filial), tipo);
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).Execute(); });
}

// Builds the release statement from numord and tipo only; it uses no branch list and shares code
// "02" with the delete.
void ReleaseQueueRow(const DbContext& db, std::string_view numord, std::string_view tipo) {
    const RecordOp op{.code = "02",
                      .missing = MissingTexts::All("Erro ao tentar atualizar registro na tabela [filanfe]. "
                                                   "Erro: campos tipoNfe e/ou numOrd vazios."),
                      .prefix = "Erro ao tentar atualizar registro na tabela [filanfe]. Script:"};
    if (!op.RequireFields(db, numord, {numord, tipo})) return;
    const std::string sql = SqlFor::releaseQueueRow(numord, tipo);
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).Execute(); });
}

// Reads the return queue first, then updates the row if it exists or inserts one if it does not.
void UpsertReturnQueue(const DbContext& db, std::string_view state, std::string_view numord,
                       std::string_view tipo) {
    RecordOp op{
        .code = "03",
        .missing = MissingTexts::All("Erro ao tentar incluir/atualizar registro na tabela [filaretornonfe]. "
                                     "Erro: campos situacaoNfe, tipoNfe e/ou numOrd vazios."),
        .prefix = "Erro ao tentar selecionar registro na tabela [filaretornonfe]. Script:"};
    if (!op.RequireFields(db, numord, {state, numord, tipo})) return;
    const std::string read = SqlFor::selectReturnQueue(numord, tipo);
    bool exists = false;
    // When the select fails, nothing is written; the prefix still names the select at this point,
    // so its failure is reported as a selection error.
    if (!op.Guarded(db, numord, read, [&] { exists = SqlCommand(db.sql, read).FetchFirst(); })) return;
    op.prefix = "Erro ao tentar incluir/atualizar registro na tabela [filaretornonfe]. Script:";
    // Note the argument order differs: the update takes state first, the insert takes it last.
    const std::string write = exists ? SqlFor::updateReturnQueue(state, numord, tipo)
                                     : SqlFor::insertReturnQueue(numord, tipo, state);
    op.Guarded(db, numord, write, [&] { SqlCommand(db.sql, write).Execute(); });
}

// Sets the state in the complement table chosen by tipo and records the previous and new states in
// the history before writing.
void UpdateComplementState(const DbContext& db, std::string_view state, std::string_view numord,
                           std::string_view tipo) {
    // The missing text has empty brackets because the table is only known once tipo has passed the
    // check.
    RecordOp op{.code = "G04",
                .missing = MissingTexts::All("Erro ao tentar atualizar registro na tabela []. Erro: campos "
                                             "situacaoNfe, tipoNfe e/ou numOrd vazios.")};
    if (!op.RequireFields(db, numord, {state, numord, tipo})) return;
    const std::string table = ComplementTable(tipo);
    op.prefix = "Erro ao tentar atualizar registro na tabela [" + table + "]. Script:";
    // R, S, T and V belong to the ERP: the line tells what was asked, the
    // statement leaves those states alone.
    const std::string current = ReadComplementState(db, numord, tipo);
    InsertHistory(db, "Situacao anterior: " + current + " atual: " + std::string(state), numord);
    const std::string sql = SqlFor::updateComplementState(table, state, numord);
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).Execute(); });
}

// Returns the state column of the complement row, or an empty string when fields are missing, no
// row exists or the read fails.
std::string ReadComplementState(const DbContext& db, std::string_view numord, std::string_view tipo) {
    RecordOp op{
        .code = "G25",
        .missingCode = "G26",
        .missing = MissingTexts::All(
            "Erro ao tentar recuperar registro na tabela []. Erro: campos tipoNfe e/ou numOrd vazios.")};
    if (!op.RequireFields(db, numord, {numord, tipo})) return {};
    const std::string table = ComplementTable(tipo);
    op.prefix = "Erro ao tentar recuperar registro na tabela [" + table + "]. Script:";
    const std::string sql = SqlFor::readComplementState(table, numord);
    std::optional<std::string> state;
    // FetchFirst fills state only when a row is found, so a missing row leaves it empty and Text
    // turns it into "".
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).IntoText(state).FetchFirst(); });
    return Text(state);
}

// Returns the receipt of the complement row, "0" when the read finds no row or a blank value, and
// an empty string when fields are missing or the read fails.
std::string ReadReceipt(const DbContext& db, std::string_view numord, std::string_view tipo) {
    RecordOp op{.code = "G13",
                .missing = ComplementMissing("Erro ao tentar selecionar registro [recibonfe] na tabela [",
                                             "Erro ao tentar selecionar registro [recibonfe] na tabela ["),
                .separator = ". Erro: "};
    if (!op.RequireFields(db, numord, {numord, tipo})) return {};
    const std::string table = ComplementTable(tipo);
    op.prefix = "Erro ao tentar selecionar registro [recibonfe] na tabela [" + table + "]. Script:";
    const std::string sql = SqlFor::readReceipt(table, numord);
    std::string result;
    op.Guarded(db, numord, sql, [&] {
        std::optional<std::string> recibo;
        SqlCommand(db.sql, sql).IntoText(recibo).FetchFirst();
        // A NULL value, a missing row and an all-blank receipt all yield "0"; otherwise the
        // untrimmed value is returned.
        result = Blank(Text(recibo)) ? "0" : *recibo;
    });
    return result;
}

// Returns the stored access key untrimmed, or an empty string in every case where no key was read.
std::string ReadAccessKey(const DbContext& db, std::string_view numord, std::string_view tipo) {
    RecordOp op{.code = "G06",
                .missing = ComplementMissing("Erro ao tentar selecionar registro na tabela [",
                                             "Erro ao tentar selecionar registro na tabela ["),
                .separator = ". Erro: "};
    if (!op.RequireFields(db, numord, {numord, tipo})) return {};
    const std::string table = ComplementTable(tipo);
    op.prefix = "Erro ao tentar selecionar registro na tabela [" + table + "]. Script:";
    const std::string sql = SqlFor::readAccessKey(table, numord);
    std::optional<std::string> chave;
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).IntoText(chave).FetchFirst(); });
    return Text(chave);
}

// Writes key, protocol, receipt and batch to the complement table; returns true only when the
// statement ran, and false for every rejection before it.
bool UpdateKeyAndProtocol(const DbContext& db, std::string_view numord, std::string_view tipo,
                          KeyAndProtocol data) {
    // The table is resolved before any check because the RecordOp prefix needs it.
    const std::string table = ComplementTable(tipo);
    const RecordOp op{.code = "G07",
                      .prefix = "Erro ao tentar atualizar registro de protocolo, recibo e lote na tabela [" +
                                table + "]. Script:"};
    // An empty numord passes this check and is rejected later at the empty-field test.
    if (!numord.empty() && !IsDigits(numord)) {
        WriteDbLog(db, InvalidNumordText(
                           "Erro ao tentar atualizar registro de protocolo, recibo e lote na tabela [" +
                               table + "]. ",
                           numord));
        return false;
    }
    // data is taken by value and key refers into it, so clearing key here only affects what this
    // call writes.
    std::string& key = data.chave;
    // A key that does not carry the invoice's number belongs to another invoice
    // (an empty number counts as absent).
    if (key.size() > 1 && numord.size() > 1) {
        const std::string nnf = ReadInvoiceNumber(db, numord);
        if (nnf.empty() || key.find(nnf) == std::string::npos) key.clear();
    }
    // An invoice with an EPEC/DPEC receipt keeps its contingency key.
    if (!key.empty() && data.protocolo.empty()) {
        // Only when no protocol comes with the key: ReadDpecReceipt returns "0" when there is no
        // receipt, which fails the two-character test, so the key is dropped only for a real
        // receipt and a key whose 35th character is '1'.
        if (ReadDpecReceipt(db, numord, tipo).size() >= 2 && key.size() >= 35 && key[34] == '1') key.clear();
    }
    // A stored key is never replaced by another one.
    if (!Blank(key)) {
        // A stored key of more than one character that differs from the new one after trimming
        // clears the new key, which makes the call return false below.
        const std::string stored = Trim(ReadAccessKey(db, numord, tipo));
        if (stored.size() > 1 && stored != Trim(key)) key.clear();
    }
    // By now the key may have been cleared by any of the three checks above; an empty numord, tipo
    // or key ends the call without writing.
    if (numord.empty() || tipo.empty() || Blank(key)) return false;
    // Protocol and receipt are only checked for digits when longer than one character, so a single
    // character or empty value passes unchecked.
    if (data.protocolo.size() > 1 && !op.RequireDigits(db, numord, "numeroprotocolo", data.protocolo))
        return false;
    if (data.recibo.size() > 1 && !op.RequireDigits(db, numord, "recibonfe", data.recibo)) return false;
    // Whether dhProtocolo is present decides whether the statement carries the date parameter; the
    // binding below follows the same test, so the two must stay in step.
    const std::string sql = SqlFor::updateKeyAndProtocol(db.dialect, table, key, data.protocolo, data.recibo,
                                                         data.lote, data.dhProtocolo.has_value(), numord);
    return op.Guarded(db, numord, sql, [&] {
        SqlCommand cmd(db.sql, sql);
        if (data.dhProtocolo) cmd.Date("_dataOcorrencia", data.dhProtocolo, db.dialect);
        cmd.Execute();
    });
}

// Stores the estimated time on the queue row; the time must be digits, and a missing numord is
// reported under G10 instead of G09.
void UpdateEstimatedTime(const DbContext& db, std::string_view numord, std::string_view time) {
    const RecordOp op{
        .code = "G09",
        .missingCode = "G10",
        .missing = MissingTexts::All(
            "Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Erro: campo numOrd vazio."),
        .prefix = "Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Script:"};
    if (!op.RequireFields(db, numord, {numord})) return;
    if (!op.RequireDigits(db, numord, "tempomedioestimado", time)) return;
    const std::string sql = SqlFor::updateEstimatedTime(numord, time);
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).Execute(); });
}

namespace {

// ReadProtocol and ReadDpecReceipt: the same reading with their own texts.
struct ComplementReading {
    // Error code used for the RecordOp and for the inconsistency row written when no record is
    // found.
    std::string code;
    std::string column;  // as named in the texts
    // When true the value is trimmed before it is returned; the DPEC receipt is returned as read.
    bool trimmed;
};

// Returns "0" for a failed read (setting readFailed), a missing row or a blank value, and the
// value otherwise; readFailed is only ever set to true here, so callers must reset it.
std::string ReadComplementColumn(const DbContext& db, std::string_view numord, const ComplementReading& r,
                                 const std::string& sql, const std::string& table,
                                 bool* readFailed = nullptr) {
    const RecordOp op{
        .code = r.code,
        .prefix = "Erro ao tentar buscar registro de " + r.column + " na tabela [" + table + "]. Script:"};
    std::optional<std::string> value;
    bool found = false;
    if (!op.Guarded(db, numord, sql, [&] { found = SqlCommand(db.sql, sql).IntoText(value).FetchFirst(); })) {
        if (readFailed) *readFailed = true;
        return "0";
    }
    // A missing row is reported three ways: an inconsistency under the reading's code, a history
    // line and a log line.
    if (!found) {
        InsertInconsistency(db, r.code, "Buscar registro de " + r.column + " na tabela [" + table + "]" + sql,
                            numord);
        InsertHistory(db, "Registro não encontrado. " + sql, numord);
        WriteDbLog(db, op.prefix + sql + ".Erro: Registro não encontrado.");
        return "0";
    }
    if (Blank(Text(value))) return "0";
    return r.trimmed ? Trim(*value) : *value;
}

// The first text speaks of reading ("buscar"), the other two of updating, even though both users
// only read.
MissingTexts ReadingMissing(const std::string& column) {
    return {"Erro ao tentar buscar registro [" + column +
                "] na tabela []. Erro: campos tipoNfe e/ou numOrd vazios.",
            "Erro ao tentar atualizar registro [" + column +
                "] na tabela []. Erro: campos tipoNfe e/ou numOrd vazios.",
            "Erro ao tentar atualizar registro [" + column + "] na tabela []. Erro: campo numOrd vazio."};
}

}  // namespace

// Returns the trimmed protocol or "0"; readFailed lets the caller tell a failed read from an
// absent protocol, since both return "0".
std::string ReadProtocol(const DbContext& db, std::string_view numord, std::string_view tipo,
                         bool* readFailed) {
    // Reset first because ReadComplementColumn only ever sets the flag to true.
    if (readFailed) *readFailed = false;
    // This RecordOp serves only the field check; the reading builds its own op once the table is
    // known.
    const RecordOp check{.code = "G11",
                         .missing = ReadingMissing("numeroprotocolo"),
                         .prefix = "Erro ao tentar buscar registro de protocolo na tabela []. Script:"};
    if (!check.RequireFields(db, numord, {numord, tipo})) return "0";
    const std::string table = ComplementTable(tipo);
    return ReadComplementColumn(db, numord, {"G11", "protocolo", true}, SqlFor::readProtocol(table, numord),
                                table, readFailed);
}

// Same reading as ReadProtocol under code G24, without the failure flag and without trimming, so
// UpdateKeyAndProtocol sees the size of the raw value.
std::string ReadDpecReceipt(const DbContext& db, std::string_view numord, std::string_view tipo) {
    const RecordOp check{.code = "G24",
                         .missing = ReadingMissing("recibodpec"),
                         .prefix = "Erro ao tentar buscar registro de recibodpec na tabela []. Script:"};
    if (!check.RequireFields(db, numord, {numord, tipo})) return "0";
    const std::string table = ComplementTable(tipo);
    return ReadComplementColumn(db, numord, {"G24", "recibodpec", false},
                                SqlFor::readDpecReceipt(table, numord), table);
}

namespace {

// Holds the codes and message heads that distinguish the three protocol updates.
struct ProtocolUpdate {
    std::string errorCode, missingCode;
    std::string errorHead;    // "Erro ao tentar atualizar registro de protocolo de ... na tabela ["
    std::string missingHead;  // "Erro ao tentar atualizar registro [protocolo de ...] na tabela ["
    std::string column;       // the value column, for the refusal text
};

// The prefix built here has empty brackets; RunProtocolUpdate replaces it once the table is known.
RecordOp ProtocolUpdateOp(const ProtocolUpdate& u) {
    return {.code = u.errorCode,
            .missingCode = u.missingCode,
            .missing = ComplementMissing(u.missingHead, u.missingHead),
            .prefix = u.errorHead + "]. Script:"};
}

// op is taken by value, so the prefix change below stays local to this call.
void RunProtocolUpdate(const DbContext& db, RecordOp op, const ProtocolUpdate& u, std::string_view numord,
                       std::string_view tipo, std::string_view value, bool quoted, const DbDateTime& when,
                       const std::function<std::string(const std::string&)>& build) {
    if (!op.RequireFields(db, numord, {numord, tipo})) return;
    const std::string table = ComplementTable(tipo);
    op.prefix = u.errorHead + table + "]. Script:";
    // Only unquoted values must be digits; the DPEC receipt is passed as quoted and skips the
    // check.
    if (!quoted && !op.RequireDigits(db, numord, u.column, value)) return;
    // build receives the resolved table so the statement can be made only after the checks pass.
    const std::string sql = build(table);
    op.Guarded(db, numord, sql, [&] {
        SqlCommand cmd(db.sql, sql);
        // The date is bound only when present, matching the has_value() flag each builder passed
        // to SqlFor.
        if (when) cmd.Date("_dataOcorrencia", when, db.dialect);
        cmd.Execute();
    });
}

}  // namespace

void UpdateCancelProtocol(const DbContext& db, std::string_view numord, std::string_view tipo,
                          std::string_view protocolo, const DbDateTime& when) {
    const ProtocolUpdate u{"G13", "G14",
                           "Erro ao tentar atualizar registro de protocolo de cancelamento na tabela [",
                           "Erro ao tentar atualizar registro [protocolo de cancelamento] na tabela [",
                           "numeroprotocolocancelamento"};
    RunProtocolUpdate(
        db, ProtocolUpdateOp(u), u, numord, tipo, protocolo, false, when, [&](const std::string& t) {
            return SqlFor::updateCancelProtocol(db.dialect, t, protocolo, when.has_value(), numord);
        });
}

void UpdateInutProtocol(const DbContext& db, std::string_view numord, std::string_view tipo,
                        std::string_view protocolo, const DbDateTime& when) {
    const ProtocolUpdate u{"G15", "G16",
                           "Erro ao tentar atualizar registro de protocolo de inutilização na tabela [",
                           "Erro ao tentar atualizar registro [protocolo de inutilização] na tabela [",
                           "numeroprotocoloinutilizacao"};
    RunProtocolUpdate(
        db, ProtocolUpdateOp(u), u, numord, tipo, protocolo, false, when, [&](const std::string& t) {
            return SqlFor::updateInutProtocol(db.dialect, t, protocolo, when.has_value(), numord);
        });
}

void UpdateDpecReceipt(const DbContext& db, std::string_view numord, std::string_view tipo,
                       std::string_view recibo, const DbDateTime& when) {
    const ProtocolUpdate u{"G20", "G21", "Erro ao tentar atualizar registro de protocolo de DPEC na tabela [",
                           "Erro ao tentar atualizar registro [protocolo de DPEC] na tabela [", "recibodpec"};
    RunProtocolUpdate(db, ProtocolUpdateOp(u), u, numord, tipo, recibo, true, when,
                      [&](const std::string& t) {
                          return SqlFor::updateDpecReceipt(db.dialect, t, recibo, when.has_value(), numord);
                      });
}

// Returns the contingency flag of the complement row, or an empty string when fields are missing,
// no row exists or the read fails.
std::string ReadContingencyFlag(const DbContext& db, std::string_view numord, std::string_view tipo) {
    RecordOp op{
        .code = "G15",
        .missingCode = "G17",
        .missing = ComplementMissing("Erro ao tentar buscar registro [flagemitcontingencia] na tabela [",
                                     "Erro ao tentar buscar registro [flagemitcontingencia] na tabela [")};
    if (!op.RequireFields(db, numord, {numord, tipo})) return {};
    const std::string table = ComplementTable(tipo);
    op.prefix = "Erro ao tentar buscar registro [flagemitcontingencia] na tabela [" + table + "]. Script:";
    const std::string sql = SqlFor::readContingencyFlag(table, numord);
    std::optional<std::string> flag;
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).IntoText(flag).FetchFirst(); });
    return Text(flag);
}

// Returns the invoice number as nine zero-padded digits, or an empty string when numord is missing
// or the value is blank or unread.
std::string ReadInvoiceNumber(const DbContext& db, std::string_view numord) {
    const RecordOp op{
        .code = "G27",
        .missing = MissingTexts::All(
            "Erro ao tentar buscar numero nota na tabela DadosNotaNFe. Erro: campo numOrd vazio."),
        .prefix = "Erro ao tentar buscar numero nota na tabela DadosNotaNFe. Script:"};
    if (!op.RequireFields(db, numord, {numord})) return {};
    const std::string sql = SqlFor::readInvoiceNumber(numord);
    std::string result;
    op.Guarded(db, numord, sql, [&] {
        std::optional<std::string> nnf;
        SqlCommand(db.sql, sql).IntoText(nnf).FetchFirst();
        if (Blank(Text(nnf))) return;
        // Some servers hand numeric columns over as "123.0".
        const long long number = static_cast<long long>(std::stod(Trim(*nnf)));
        char buf[32];
        // Pads to nine digits: 123 gives "000000123"; numbers with more digits are printed whole,
        // not cut.
        std::snprintf(buf, sizeof buf, "%09lld", number);
        result = buf;
    });
    return result;
}

// The justification itself is neither required nor checked; only numord must be present.
void UpdateInutJustification(const DbContext& db, std::string_view numord, std::string_view justificativa) {
    const RecordOp op{
        .code = "G18",
        .missingCode = "G19",
        .missing = MissingTexts::All("Erro ao tentar atualizar registro [justificativa de inutilização] "
                                     "na tabela [dadosnotanfe]. Erro: campo numOrd vazio."),
        .prefix =
            "Erro ao tentar atualizar registro de justificativa de inutilização na tabela "
            "[dadosnotanfe]. Script:"};
    if (!op.RequireFields(db, numord, {numord})) return;
    const std::string sql = SqlFor::updateInutJustification(justificativa, numord);
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).Execute(); });
}

// Reads the issue mode for the filial; xjust and dhcont are only written when a row with a
// non-blank type is found, otherwise they keep what the caller passed.
int LerModoEmissao(const DbContext& db, std::string_view numord, std::string_view filial, std::string& xjust,
                   DbDateTime& dhcont) {
    const RecordOp op{
        .code = "G22",
        .prefix = "Erro ao tentar buscar registro [rtipoemissao] na tabela [DadosModoEmissaoNFe]. Script:"};
    // An empty numord returns 0 while a failed field check returns kModoNormal, so callers can
    // tell the two apart.
    if (numord.empty()) return 0;
    if (!op.RequireFields(db, numord, {numord})) return kModoNormal;
    // The statement is built from filial alone; numord is used only for the checks and error
    // reporting.
    const std::string sql = SqlFor::lerModoEmissao(filial);
    int modo = kModoNormal;
    op.Guarded(db, numord, sql, [&] {
        std::optional<std::string> tipo, justificativa;
        DbDateTime data;
        if (!SqlCommand(db.sql, sql).IntoText(tipo).IntoText(justificativa).IntoDate(data).FetchFirst())
            return;
        if (!tipo || Blank(*tipo)) return;
        // The type is parsed as a number and truncated, so "4.0" gives mode 4.
        modo = static_cast<int>(std::stod(Trim(*tipo)));
        xjust = Text(justificativa);
        dhcont = data;
    });
    return modo;
}

// Clears logoDanfe first, so every early return leaves it empty; an empty numord counts as
// success.
bool ReadDanfeLogo(const DbContext& db, std::string_view numord, std::string& logoDanfe) {
    const RecordOp op{
        .code = "G30",
        .prefix = "Erro ao tentar buscar logo da DANFE [logodanfe] na tabela [dadosnotanfe]. Script:"};
    logoDanfe.clear();
    if (numord.empty()) return true;
    if (!op.RequireFields(db, numord, {numord})) return false;
    const std::string sql = SqlFor::readDanfeLogo(numord);
    return op.Guarded(db, numord, sql, [&] {
        std::optional<std::string> logo;
        SqlCommand(db.sql, sql).IntoText(logo).FetchFirst();
        // A NULL logo or a missing row leaves logoDanfe empty while the call still returns what
        // Guarded reports.
        if (logo) logoDanfe = *logo;
    });
}

// Stores tpEmis on the invoice data; it must be present and digits, and missing fields are only
// logged.
void GravarTpEmis(const DbContext& db, std::string_view numord, std::string_view tpEmis) {
    const RecordOp op{
        .code = "G23",
        .missing = MissingTexts::LogOnly("Erro ao tentar atualizar registro na tabela [dadosnotanfe]. "
                                         "Erro: campos situacaoNfe, tpEmis e/ou numOrd vazios."),
        .prefix = "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:"};
    if (!op.RequireFields(db, numord, {tpEmis, numord})) return;
    if (!op.RequireDigits(db, numord, "tpEmis", tpEmis)) return;
    const std::string sql = SqlFor::gravarTpEmis(tpEmis, numord);
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).Execute(); });
}

void GravarJustificativaContingencia(const DbContext& db, std::string_view numord,
                                     std::string_view justificativa, const DbDateTime& when) {
    const RecordOp op{
        .code = "G23",
        .missing = MissingTexts::LogOnly(
            "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd vazio."),
        .prefix = "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:"};
    if (!op.RequireFields(db, numord, {numord})) return;
    const std::string sql = SqlFor::gravarJustificativaContingencia(db.dialect, justificativa, numord);
    // The occurrence date is bound unconditionally here, unlike the protocol updates, which bind
    // it only when present.
    op.Guarded(db, numord, sql,
               [&] { SqlCommand(db.sql, sql).Date("_dataOcorrencia", when, db.dialect).Execute(); });
}

// Returns false only when a receipt row was found and the move statement was run, whatever its
// result; missing fields, a failed read and no receipt all return true.
bool VerificarReciboEPEC(const DbContext& db, std::string_view numord, std::string_view tipo) {
    RecordOp op{
        .code = "G22",
        .missing = MissingTexts::LogOnly("Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: "
                                         "campo numOrd ou tipoNFe vazios.")};
    if (!op.RequireFields(db, numord, {numord, tipo})) return true;
    const std::string table = ComplementTable(tipo);
    // The table name is written here without brackets, unlike the other prefixes.
    op.prefix = "Erro ao tentar buscar registro na tabela " + table + ". Script:";
    const std::string read = SqlFor::verificarReciboEpecRead(table, numord);
    bool hasReceipt = false;
    if (!op.Guarded(db, numord, read, [&] { hasReceipt = SqlCommand(db.sql, read).FetchFirst(); }))
        return true;
    if (!hasReceipt) return true;
    // A separate op so the move is reported under G23 with its own prefix, leaving the read's
    // texts intact.
    const RecordOp move{.code = "G23",
                        .prefix = "Erro ao tentar atualizar registro na tabela [filanfe]. Script:"};
    const std::string sql = SqlFor::verificarReciboEpecMove(numord, tipo);
    move.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).Execute(); });
    return false;
}

namespace {

// Runs a validation statement that returns one RETORNO column; the result defaults to accepted and
// becomes false only for a non-blank value that parses as zero.
bool RunValidation(const DbContext& db, std::string_view numord, const std::string& what,
                   const std::string& missing, const std::string& sql) {
    const RecordOp op{.missing = MissingTexts::LogOnly(missing),
                      .prefix = "Erro ao tentar validar " + what + ". Script:",
                      .errorRows = false};
    // A missing numord is logged and treated as accepted.
    if (!op.RequireFields(db, numord, {numord})) return true;
    bool accepted = true;
    op.Guarded(db, numord, sql, [&] {
        std::optional<std::string> retorno;
        if (!SqlCommand(db.sql, sql).IntoText(retorno).FetchFirst() || !retorno) return;
        // Examples: "0" or "0.0" rejects; "1", a blank value, NULL or no row accepts.
        accepted = Blank(*retorno) || std::stod(Trim(*retorno)) != 0;
    });
    return accepted;
}

}  // namespace

bool ValidateSpecialRegime(const DbContext& db, std::string_view numord) {
    return RunValidation(db, numord, "regime especial",
                         "Erro ao tentar validar registro especial. Erro: campo numOrd vazio.",
                         SqlFor::validateSpecialRegime(db.dialect, numord));
}

bool ValidateSalesReturn(const DbContext& db, std::string_view numord) {
    return RunValidation(db, numord, "devolução de venda",
                         "Erro ao tentar validar devolução de venda. Erro: campo numOrd vazio.",
                         SqlFor::validateSalesReturn(db.dialect, numord));
}

namespace {
// Read by every note in flight; written at the first build after a set-up.
struct BranchListCache {
    std::mutex mutex;
    std::string list;
};
BranchListCache& BranchCache() {
    // A function-local static, so the cache is created on first use and shared by every caller.
    static BranchListCache cache;
    return cache;
}
}  // namespace

// Turns a comma-separated branch text into "( a, b )" with each code passed through Quoted; once
// built, the cached list is returned whatever filial is passed, until ClearBranchListCache.
std::string BuildBranchList(std::string_view filial) {
    BranchListCache& cache = BranchCache();
    std::lock_guard lock(cache.mutex);
    // The built list always includes the parentheses, so it is never empty and this test reliably
    // marks a filled cache.
    if (!cache.list.empty()) return cache.list;
    // Texts shorter than three characters are taken as one code without splitting.
    if (filial.size() < 3) {
        cache.list = "( " + Quoted(filial) + " )";
        return cache.list;
    }
    std::string list;
    std::size_t start = 0;
    // Pieces are not trimmed: "01, 02" gives Quoted("01") and Quoted(" 02"), and an empty piece
    // between two commas is quoted as empty.
    while (true) {
        const std::size_t comma = filial.find(',', start);
        if (!list.empty()) list += ", ";
        list += Quoted(
            filial.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    cache.list = "( " + list + " )";
    return cache.list;
}

// Empties the cache under the same lock; the next BuildBranchList rebuilds it from its argument.
void ClearBranchListCache() {
    BranchListCache& cache = BranchCache();
    std::lock_guard lock(cache.mutex);
    cache.list.clear();
}

// True only when both values are single characters and the key's value followed by the mode's
// value is in the table; order matters, so "1" and "4" give "14", which is listed, while "4" and
// "1" give "41", which is not.
bool KeyModeConflict(std::string_view chaveTpEmis, std::string_view modoTpEmis) {
    static constexpr std::string_view kConflicts[] = {"14", "15", "16", "17", "45", "46", "47", "54",
                                                      "56", "57", "61", "64", "65", "71", "74", "75"};
    if (chaveTpEmis.size() != 1 || modoTpEmis.size() != 1) return false;
    const std::string pair = std::string(chaveTpEmis) + std::string(modoTpEmis);
    for (std::string_view c : kConflicts)
        if (c == pair) return true;
    return false;
}

// Stores the email flag on the invoice data; a "1" may be replaced by "7" depending on a prior
// read.
void GravarFlagEmail(const DbContext& db, std::string_view valor, std::string_view numord) {
    RecordOp op{.code = "E07",
                .missing = MissingTexts::LogOnly(
                    "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd vazio."),
                .prefix = "Erro ao tentar selecionar registro tpnf na tabela [dadosnotanfe]. Script:"};
    if (!op.RequireFields(db, numord, {numord})) return;
    std::string value(valor);
    // Only the value "1" triggers the read; if it fails or finds no row, the value stays "1".
    if (value == "1") {
        // An entry note issued by the company is mailed as such.
        const std::string read = SqlFor::gravarFlagEmailRead(numord);
        bool incoming = false;
        op.Guarded(db, numord, read, [&] { incoming = SqlCommand(db.sql, read).FetchFirst(); });
        if (incoming) value = "7";
    }
    // The same op is reused for the update, so its code and prefix are switched after the read.
    op.code = "E01";
    op.prefix = "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:";
    // The digit check applies to the final value, after the possible change to "7".
    if (!op.RequireDigits(db, numord, "femail", value)) return;
    const std::string sql = SqlFor::gravarFlagEmailUpdate(value, numord);
    op.Guarded(db, numord, sql, [&] { SqlCommand(db.sql, sql).Execute(); });
}

// Stores the XML file's content in the database when asked to, or when the invoice data flags it
// for GNRE; an empty numord passes the digit check.
void ArquivarXml(const DbContext& db, const ArquivoXml& arquivo, std::string_view numord) {
    if (!numord.empty() && !IsDigits(numord)) {
        WriteDbLog(db,
                   InvalidNumordText("Erro ao tentar atualizar gravar a Nota Eletronica no Banco. ", numord));
        return;
    }
    bool emitirGnre = false;
    // The GNRE flag is read only when the XML is not already to be saved, a path is given, the XML
    // type is 1 or 2 and numord is present.
    if (!arquivo.salvarXmlBd && !arquivo.caminho.empty() && (arquivo.tipoXml == 1 || arquivo.tipoXml == 2) &&
        !numord.empty()) {
        const RecordOp read{.code = "02",
                            .prefix = "Erro ao tentar buscar registro na tabela [dadosnotanfe]. Script:"};
        const std::string sql = SqlFor::arquivarXmlRead();
        read.Guarded(db, numord, sql, [&] {
            std::optional<std::string> value;
            SqlCommand(db.sql, sql).Text("_numord", std::string(numord)).IntoText(value).FetchFirst();
            // The flag must parse as exactly 1, so "1" and "1.0" both count, while blank or NULL
            // do not.
            emitirGnre = value && !Blank(*value) && std::stod(Trim(*value)) == 1;
        });
    }
    // Without either reason, or without a path, the file is not opened at all.
    if (!(arquivo.salvarXmlBd || emitirGnre) || arquivo.caminho.empty()) return;
    std::ifstream in(arquivo.caminho, std::ios::binary);
    std::ostringstream content;
    // An unreadable file leaves the content empty, and the empty check below then ends the call
    // without any report.
    if (in) content << in.rdbuf();
    const std::string xml = content.str();
    if (xml.empty()) return;
    const std::string sql = SqlFor::arquivarXmlInsert(db.dialect);
    try {
        // tipo_operacao is "1" only when tipoNota is exactly "S", and "0" for anything else.
        SqlCommand(db.sql, sql)
            .Text("_numord", std::string(numord))
            .Text("_tipo_operacao", arquivo.tipoNota == "S" ? "1" : "0")
            .Text("_tipo_xml", std::to_string(arquivo.tipoXml))
            .Text("_chave_sef", arquivo.chave)
            .Text("_nome_arquivo", arquivo.caminho)
            .Text("_arq_xml", xml)
            .Execute();
    } catch (const std::exception& e) {
        // Failure is reported like InsertInconsistency: outcome, history line (error followed by
        // the statement), then log.
        const std::string error = DbErrorMessage(e);
        const std::string line =
            "Erro ao tentar atualizar gravar a Nota Eletronica no Banco. Script:" + sql + ".Erro: " + error;
        RaiseInOutcome(db, line, error);
        InsertHistory(db, error + sql, numord);
        WriteDbLog(db, line);
    }
}

}  // namespace zunfe
