#pragma once
// The send, cancellation and inutilização workers: each takes its waiting
// filanfe rows, checks what the command needs and hands the command to DoZuNFe.
#include <functional>
#include <string>
#include <string_view>

#include "commands/do_zunfe.h"
#include "common/activity_log.h"
#include "db/row_claims.h"
#include "workers/notes_in_flight.h"
#include "workers/queue_selection.h"

namespace zunfe {

// The settings the workers read (a copy of the service settings' fields).
struct WorkerSettings {
    std::string filial, faixa;
    int ambienteWs = 2;
    bool salvarXmlBd = false, fuso = false, conexaolenta = false, sincrono = true;
    std::string localNfe, localPdf;
    CommandMail mail;
};

// What one cycle lends the workers.
struct WorkerEnv {
    TZuNFe& engine;
    soci::session& sql;
    const Dialect& dialect;
    const WorkerSettings& settings;
    CommandPanes panes;
    LogFileNames logs;
    std::function<void()> pump;
    // The claims of this worker's owner; none: the queue states alone decide.
    RowClaims* claims = nullptr;
    // The slots of the notes in flight of the send step; none (or one slot):
    // the rows one after the other on this thread, with `engine` and `sql`.
    NotesInFlight* flight = nullptr;
    // True once the service is asked to end: the send step hands out no more
    // rows, and the notes already in flight finish.
    std::function<bool()> stop = {};
};

// The conditional claim: the row moves to its in-progress state only while it
// is still in its waiting state, so of several instances that selected the same
// row only the one whose update changed it goes on.
std::string ClaimQueueRowSql(std::string_view novo, std::string_view anterior, std::string_view numord,
                             std::string_view branchList, std::string_view tipo);
// True when this instance took the row: with `claims`, the row's claim is taken
// first and `guard` then holds it (it is let go again when the state change
// finds the row taken). An order number that is not digits only is never
// claimed (a log line says why). Database errors propagate.
bool ClaimQueueRow(const DbContext& db, const QueueRow& row, std::string_view filial, std::string_view novo,
                   std::string_view anterior, RowClaims* claims = nullptr, RowClaimGuard* guard = nullptr);

// The justification as the cancellation command carries it: accents and "/"
// folded, commas made blanks, double blanks halved, trimmed.
std::string FoldJustification(std::string_view text);

// The four-digit year of a two-digit year: in the current century, or the next
// one when that would put it more than 50 years back.
int ExpandTwoDigitYear(int yy, int currentYear);

// "NFE.inutilizarnfe(...)" from the header values (all trimmed); nnffinal empty or "0" voids nnf alone.
std::string InutilizarCommand(const std::string& cnpj, const std::string& justificativa,
                              const std::string& ano, const std::string& mod, const std::string& serie,
                              const std::string& nnf, const std::string& nnffinal);

// The protocol query of an invoice sent earlier: its XML file path (in the month folder of
// the key when `pastaMensal`), the receipt and the engine's saved copy (empty without a save path).
std::string BuscarProtocoloCommand(const std::string& localNfe, bool pastaMensal,
                                   const std::string& pathSalvar, const std::string& chave,
                                   const std::string& recibo, int currentYear);

// Runs one command text through DoZuNFe for the row, with the channel of `db`.
void RunQueueCommand(const WorkerEnv& env, const DbContext& db, const QueueRow& row, const std::string& text);

void EnviarNFes(const WorkerEnv& env);
void CancelarNFes(const WorkerEnv& env);
void InutilizarNFes(const WorkerEnv& env);

}  // namespace zunfe
