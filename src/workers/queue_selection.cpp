/*
 * Selects the rows of the filanfe queue for one worker and marks the chosen ones.
 * QueueSelectionSql builds the select from the worker's queue states, the optional branch list and
 * the optional final-digit range. SelectQueueRows runs it and turns NULL columns into empty
 * strings. ForEachQueueRow hands each row to a handler, calling the pump before each one.
 * AnnounceQueueRow and MarkQueueRow write the pane lines and the history row, and MarkQueueRow
 * also moves the queue row to its new state.
 */
#include "workers/queue_selection.h"

#include <stdexcept>

#include <soci/soci.h>

#include "db/record_operations.h"
#include "db/sql_text.h"

namespace zunfe {

namespace {

// The send and contingency selects are the only ones with a sitanterior column, and
// SelectQueueRows binds that field only for them. This keeps the into list matching the selected
// columns.
bool ReadsSitanterior(QueueWorker worker) {
    return worker == QueueWorker::Envio || worker == QueueWorker::Contingencia;
}

}  // namespace

std::string QueueSelectionSql(QueueWorker worker, const Dialect& dialect, std::string_view filial,
                              std::string_view faixa) {
    // The range goes into the SQL text unquoted, so only a digit list such as "1,3,5" is accepted.
    if (!faixa.empty() && !IsDigitList(faixa))
        throw std::invalid_argument("Faixa de numord inválida: [" + ShownValue(faixa) +
                                    "]. Use apenas dígitos separados por vírgula (ex.: 1,3,5).");
    const bool withBranch = !filial.empty();
    // An empty filial adds no branch filter, so rows of every branch are read.
    const std::string branch = withBranch ? " and filial in " + BuildBranchList(filial) : "";
    std::string sql;
    switch (worker) {
        case QueueWorker::Envio:
            // A row qualifies when its state is '1', its branch is not listed in statusfilanfe,
            // and datahoraenvio is NULL or not later than now.
            sql = "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( '1' )" +
                  branch +
                  " and filial not in(select filial from statusfilanfe) and (datahoraenvio is null or "
                  "datahoraenvio <= getdate()) ";
            break;
        case QueueWorker::Cancelamento:
            sql = "select numord, tiponfe, filial from filanfe where situacaonfe = '4'" + branch +
                  " and filial not in(select filial from statusfilanfe) and (datahoraenvio is null or "
                  "datahoraenvio <= getdate())";
            break;
        case QueueWorker::Inutilizacao:
            sql = "select numord, tiponfe, filial from filanfe where situacaonfe = '3'" + branch +
                  " and filial not in(select filial from statusfilanfe) and (datahoraenvio is null or "
                  "datahoraenvio <= getdate())" +
                  (withBranch ? "" : " ");
            break;
        case QueueWorker::Contingencia:
            sql =
                "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( '5','Z' )" +
                branch +
                (withBranch
                     ? " and filial not in(select filial from statusfilanfe)and (datahoraenvio is null or "
                       "datahoraenvio <= getdate()) "
                     : " and filial not in(select filial from statusfilanfe) and (datahoraenvio is null "
                       "or datahoraenvio <= getdate()) ");
            break;
    }
    // For example, faixa "1,3" keeps only rows whose numord ends in 1 or 3, so instances with
    // different digit ranges split the queue.
    if (!faixa.empty()) sql += " and " + dialect.LastDigit("numord") + " in ( " + std::string(faixa) + ")";
    // The oldest rows by processing time come first.
    return sql + " order by dataprocessamentonfe";
}

std::vector<QueueRow> SelectQueueRows(const DbContext& db, QueueWorker worker, std::string_view filial,
                                      std::string_view faixa) {
    const std::string sql = QueueSelectionSql(worker, db.dialect, filial, faixa);
    std::vector<QueueRow> rows;
    QueueRow row;
    // Indicators let NULL columns be read without an error. When sitanterior is not bound, sitInd
    // stays i_ok and that field keeps its default.
    soci::indicator numordInd = soci::i_ok, tipoInd = soci::i_ok, sitInd = soci::i_ok, filialInd = soci::i_ok;
    soci::statement st(db.sql);
    st.exchange(soci::into(row.numord, numordInd));
    st.exchange(soci::into(row.tiponfe, tipoInd));
    if (ReadsSitanterior(worker)) st.exchange(soci::into(row.sitanterior, sitInd));
    st.exchange(soci::into(row.filial, filialInd));
    st.alloc();
    st.prepare(sql);
    st.define_and_bind();
    st.execute(false);
    while (st.fetch()) {
        // Each fetch refills the same bound buffer, so every row is copied. NULL fields are
        // cleared in the copy so a value left from an earlier row does not carry over.
        QueueRow r = row;
        if (numordInd == soci::i_null) r.numord.clear();
        if (tipoInd == soci::i_null) r.tiponfe.clear();
        if (sitInd == soci::i_null) r.sitanterior.clear();
        if (filialInd == soci::i_null) r.filial.clear();
        rows.push_back(std::move(r));
    }
    return rows;
}

void ForEachQueueRow(const std::vector<QueueRow>& rows, const std::function<void()>& pump,
                     const std::function<void(const QueueRow&)>& handle) {
    for (const QueueRow& row : rows) {
        // The pump runs before each row, so the front end stays responsive while a long list is
        // handled.
        if (pump) pump();
        handle(row);
    }
}

void AnnounceQueueRow(const DbContext& db, Pane* pane, const QueueRow& row, const QueueMarking& marking) {
    const std::string which = row.numord + ". Tipo: " + row.tiponfe;
    AddPaneLine(pane, FormatLogLine("OK", marking.banner));
    AddPaneLine(pane, FormatLogLine("OK", "Nota selecionada para " + marking.action + ": " + which));
    InsertHistory(db, marking.history, row.numord);
    AddPaneLine(pane, FormatLogLine("OK", "Histórico gravado: " + which));
}

void MarkQueueRow(const DbContext& db, Pane* pane, const QueueRow& row, std::string_view filial,
                  const QueueMarking& marking) {
    AnnounceQueueRow(db, pane, row, marking);
    const std::string which = row.numord + ". Tipo: " + row.tiponfe;
    // The state change comes after the history row is inserted, and it uses the filial passed in
    // rather than the row's own filial.
    UpdateQueueState(db, marking.novo, marking.anterior, row.numord, filial, row.tiponfe);
    AddPaneLine(pane, FormatLogLine("OK", "Filanfe atualizada: " + which));
}

}  // namespace zunfe
