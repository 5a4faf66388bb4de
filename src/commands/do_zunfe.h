#pragma once
// DoZuNFe: the one routine that turns a parsed command into work on the
// engine, rows in the database, pane lines, files and the answer text.
#include <functional>
#include <string>
#include <vector>

#include "commands/command_object.h"
#include "commands/outcome_recorders.h"
#include "db/db_context.h"
#include "engine/zunfe.h"

namespace zunfe {

// What the e-mail command sends with (the settings of the [Email] section).
struct CommandMail {
    std::string host{}, porta{}, usuario{}, usuario2{}, senha{};
    std::string assunto{}, assuntoCancelado{};
    std::vector<std::string> mensagem{}, mensagemCancelado{};
    bool ssl = false, tls = false;
    std::string caBundle{};
};

// The inputs of one call, all supplied by the calling worker.
struct DoZuNFeEntrada {
    TZuNFe& engine;
    const DbContext& db;  // connection, dialect, the worker's log file, user "1"
    RowContext row{};     // branch setting, order number, note type
    CommandPanes panes{};
    bool salvarXmlBd = false;
    bool fuso = false;  // cancellation and EPEC events one hour earlier than now
    bool conexaolenta = false;
    bool sincrono = true;
    CommandMail mail{};
    std::string localPdf{};        // not blank: a DANFE PDF follows an authorization
    std::function<void()> pump{};  // lets the window breathe between long steps; may be empty
};

// Runs the command and leaves its answer in cmd's Resposta. A method outside
// the table raises "Comando inválido (" + command text + ")"; errors that a
// command does not handle propagate to the worker.
void DoZuNFe(const DoZuNFeEntrada& entrada, TZuNFeCmd& cmd);

// The DANFEs that could not be rendered when their notes were authorized,
// rendered now from the nfeProc on disk; each is dropped from the list once its
// PDF exists. The engine's notes are cleared.
void GerarDanfesPendentes(TZuNFe& engine, const DbContext& db, const CommandPanes& panes,
                          const std::string& filial, const std::string& localPdf);

}  // namespace zunfe
