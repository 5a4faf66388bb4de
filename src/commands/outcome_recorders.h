#pragma once
#include <string>
#include <string_view>

#include "common/activity_log.h"
#include "db/db_context.h"

// The three ways a command ends an invoice's action, each written to the
// database, the channel's file and the pane by one routine.
namespace zunfe {

// The queue row a command works on.
struct RowContext {
    std::string filial;  // the configured branch text
    std::string numord;
    std::string tipoNfe;  // "S" or "E"
};

// The activity panes a command reports to. An authorization goes to "Novas
// NFes" for mode "criacao" and to "Contingência de NFes" for the others.
struct CommandPanes {
    Pane* criacao = nullptr;
    Pane* contingencia = nullptr;
    Pane* cancelamento = nullptr;
    Pane* inutilizacao = nullptr;
    Pane* email = nullptr;
};

// A failure: (state, code, short message, long message) plus the line for the
// file and the pane.
struct Failure {
    std::string state;          // QueueState written to the return queue and the complement
    std::string code;           // inconsistency code
    std::string history;        // the short message, stored as written
    std::string inconsistency;  // the long message
    std::string logLine;
    // The SEFAZ may have acted on a request whose answer was lost: the queue row
    // goes back to its waiting state instead of being deleted, and the next
    // cycle asks the SEFAZ before it sends anything again.
    bool retry = false;
};

struct Authorization {
    DbDateTime dhProtocolo;
    bool salvarXmlBd = false;
    std::string xmlPath;
    std::string mode;  // "criacao" for normal emission, anything else for contingency
    std::string emailFlag = "1";
    std::string chave;
    std::string protocolo;
    std::string recibo;
    std::string paneText;  // may be empty: then no pane line
    std::string history;
    std::string state;
};

// The schema validator's English phrases in Portuguese; the log form drops the
// final period of "...local atomic type.".
std::string TranslateValidationText(std::string_view text);
std::string TranslateValidationLogLine(std::string_view line);

void RecordFailure(const DbContext& db, const RowContext& row, Pane* pane, const Failure& failure);
void RecordTransition(const DbContext& db, const RowContext& row, std::string_view history,
                      std::string_view state);
// False, with nothing recorded but the record layer's own error lines, when key
// and protocol were refused: a note is never left authorized without its
// protocol. A statement that fails raises DatabaseFailure (an outcome batch),
// and the pane hears of the authorization only once it is on record.
bool RecordAuthorization(const DbContext& db, const RowContext& row, const CommandPanes& panes,
                         const Authorization& authorization);

}  // namespace zunfe
