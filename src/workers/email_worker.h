#pragma once
// The e-mail worker: every authorized (or cancelled) note flagged for e-mail
// goes to its recipients, one message per address, through the e-mail command
// of DoZuNFe; the outcome lands in dadosnotanfe.femail. Once a day the person
// responsible gets a digest of the notes stuck without authorization.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/activity_log.h"
#include "common/date_time.h"
#include "db/db_context.h"
#include "engine/zunfe.h"
#include "workers/notes_in_flight.h"

namespace zunfe {

// The [Email] settings the worker and the e-mail command use.
struct EmailSettings {
    std::string hostSmtp, portaSmtp;
    std::string usuarioSmtp;   // sender address
    std::string usuario2Smtp;  // SMTP login
    std::string senhaSmtp;
    bool sslEmail = false, tlsEmail = false;
    std::string assuntoEmail;
    std::vector<std::string> mensagem;
    std::string assuntoEmailCancelado;
    std::vector<std::string> mensagemCancelado;
    std::string usuarioResponsavel;           // digest recipient; empty: no digest
    std::string emailAuditoria;               // extra recipient of every note
    bool transportadoraEmail = false;         // carrier of notes that are not invoice-only sales
    bool transportadoraSimplesEmail = false;  // carrier of invoice-only sales
    std::string caBundle;                     // further trusted CAs for the SMTP TLS
};

struct ProcessarEmailsEntrada {
    TZuNFe& engine;
    const DbContext& db;   // db.logFile is the e-mail log file
    Pane* pane = nullptr;  // "Emails de NFes Saída/Devolução"
    std::string filial{};  // branch setting, empty for all
    EmailSettings mail{};
    std::string localNfe{}, localPdf{};
    bool salvarXmlBd = false;
    std::function<void()> pump{};  // may be empty
    // The slots of the notes in flight: each note's messages go out on one
    // of them, several notes at once. None (or one slot): one after the other.
    NotesInFlight* flight = nullptr;
};

// Kept between cycles by the caller.
struct EmailWorkerState {
    std::optional<Clock::time_point> ultimoResumo;  // none at start
};

// The statements, SQL Server text plus the pieces other dialects need.
namespace EmailSql {
// Flagged notes, newest emission first.
std::string notasParaEmail(const Dialect& dialect, std::string_view filial);
std::string contatoPedido(std::string_view numord);
std::string cliente(std::string_view numord);
std::string fornecedor(std::string_view numord);
std::string transportadora(const Dialect& dialect, std::string_view numord);
std::string notasParadas(std::string_view filial);
}  // namespace EmailSql

// The recipients text split into the addresses mailed one by one: "," and
// ";" separate alike, blanks around an address and empty pieces are dropped.
std::vector<std::string> SepararEnderecos(std::string_view recipients);

// The customer's (outgoing note) or supplier's (incoming note) addresses,
// joined with ";"; empty when none is registered or the lookup failed (then
// recorded with code E02).
std::string EmailsDoParticipante(const DbContext& db, std::string_view numord, bool saida);

// One cycle's e-mail work: the daily digest when due (its delivery error
// propagates), then every flagged note. Call it only with an SMTP host and in
// the instance whose range of final digits is empty or holds "0".
void ProcessarEmails(const ProcessarEmailsEntrada& in, EmailWorkerState& estado,
                     Clock::time_point agora = Clock::now());

}  // namespace zunfe
