/*
 * Ends a queue row's action in one of three ways, each written to the database inside a
 * RecordBatch. RecordFailure first turns the schema validator's English phrases into Portuguese,
 * then stores history and inconsistency and moves the row, and only after the commit writes the
 * log file and the pane. RecordTransition stores a history line and moves the row from the work
 * queue to the return queue under a new state. RecordAuthorization stores key and protocol first
 * and stops there if they are refused; otherwise it reuses RecordTransition, sets the email flag
 * and archives the XML, all in one outcome batch.
 */
#include "commands/outcome_recorders.h"

#include <utility>

#include "db/record_operations.h"

namespace zunfe {

namespace {

// One validator phrase with its two Portuguese forms: `text` for the stored inconsistency and
// `logLine` for the file and pane, which differ only where the log form drops a final period.
struct Phrase {
    std::string_view english;
    std::string_view text;
    std::string_view logLine;
};

// Applied in this order. The validator qualifies element names with the NF-e
// namespace in braces.
constexpr Phrase kPhrases[] = {
    {"Element '{http://www.portalfiscal.inf.br/nfe}", "Elemento '", "Elemento '"},
    {"The element '{http://www.portalfiscal.inf.br/nfe}", "O elemento '", "O elemento '"},
    {"is not a valid value of the local atomic type.", "é inválido de acordo com seu tipo de dados.",
     "é inválido de acordo com seu tipo de dados"},
    {"violates pattern constraint of", "viola a restrição de padrão de", "viola a restrição de padrão de"},
    {"with value", "com valor", "com valor"},
    {"failed to parse", "Falha ao analisar", "Falha ao analisar"},
};

// The search resumes just past the inserted text, so a replacement is never scanned again. For
// example, "x with value 3" becomes "x com valor 3", and the next find starts after "com valor".
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// Each phrase is replaced throughout the whole text before the next phrase is tried, in the order
// of kPhrases.
std::string TranslateValidationText(std::string_view text) {
    std::string out(text);
    for (const Phrase& p : kPhrases) ReplaceAll(out, p.english, p.text);
    return out;
}

std::string TranslateValidationLogLine(std::string_view line) {
    std::string out(line);
    for (const Phrase& p : kPhrases) ReplaceAll(out, p.english, p.logLine);
    return out;
}

void RecordFailure(const DbContext& db, const RowContext& row, Pane* pane, const Failure& failure) {
    const std::string inconsistency = TranslateValidationText(failure.inconsistency);
    const std::string logLine = TranslateValidationLogLine(failure.logLine);
    {
        // The batch lives in its own scope, so the file and pane lines below are written only
        // after Commit has returned. A throw inside the scope leaves them unwritten.
        RecordBatch batch(db.sql);
        InsertHistory(db, failure.history, row.numord);
        InsertInconsistency(db, failure.code, inconsistency, row.numord);
        // A retry keeps the queue row and releases it for a later cycle. Any other failure deletes
        // the row.
        if (failure.retry)
            ReleaseQueueRow(db, row.numord, row.tipoNfe);
        else
            DeleteQueueRow(db, row.numord, row.filial, row.tipoNfe);
        // The return queue and the complement receive the same failure state.
        UpsertReturnQueue(db, failure.state, row.numord, row.tipoNfe);
        UpdateComplementState(db, failure.state, row.numord, row.tipoNfe);
        batch.Commit();
    }
    AppendFileLine(db.logFile, logLine);
    AddPaneLine(pane, logLine);
}

void RecordTransition(const DbContext& db, const RowContext& row, std::string_view history,
                      std::string_view state) {
    // Unlike RecordAuthorization, this batch uses the default kind.
    RecordBatch batch(db.sql);
    InsertHistory(db, history, row.numord);
    DeleteQueueRow(db, row.numord, row.filial, row.tipoNfe);
    UpsertReturnQueue(db, state, row.numord, row.tipoNfe);
    UpdateComplementState(db, state, row.numord, row.tipoNfe);
    batch.Commit();
}

bool RecordAuthorization(const DbContext& db, const RowContext& row, const CommandPanes& panes,
                         const Authorization& a) {
    const bool criacao = a.mode == "criacao";
    // An outcome batch: per the header, a failing statement raises DatabaseFailure.
    RecordBatch batch(db.sql, RecordBatch::Kind::Outcome);
    if (!UpdateKeyAndProtocol(db, row.numord, row.tipoNfe,
                              {.chave = a.chave,
                               .protocolo = a.protocolo,
                               .recibo = a.recibo,
                               .lote = row.numord,
                               .dhProtocolo = a.dhProtocolo})) {
        // The commit still runs, so the record layer's own error lines are kept. No transition,
        // email flag or archive is written for a refused key.
        batch.Commit();  // the record layer's error lines
        return false;
    }
    // Runs while the outer outcome batch is still open, so the history and state go in with the
    // key and protocol.
    RecordTransition(db, row, a.history, a.state);
    if (!a.paneText.empty()) {
        Pane* pane = criacao ? panes.criacao : panes.contingencia;
        // The pane line waits for the commit. Example: with numord "123", the line is "Numord:
        // 123" followed by paneText and then the protocol number.
        RecordBatch::AfterCommit(
            [pane, line = FormatLogLine("OK", "Numord: " + row.numord + a.paneText + a.protocolo)] {
                AddPaneLine(pane, line);
            });
    }
    // The flag defaults to "1" in Authorization unless the caller sets another.
    GravarFlagEmail(db, a.emailFlag, row.numord);
    // The XML type follows the mode: "criacao" archives as authorized, and any other mode as
    // authorized in contingency.
    ArquivarXml(db,
                {.tipoXml = criacao ? kXmlAutorizada : kXmlAutorizadaContingencia,
                 .salvarXmlBd = a.salvarXmlBd,
                 .caminho = a.xmlPath,
                 .tipoNota = row.tipoNfe,
                 .chave = a.chave},
                row.numord);
    batch.Commit();
    return true;
}

}  // namespace zunfe
