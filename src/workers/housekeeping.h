#pragma once
// The small routines that keep the queue and its records healthy: release of
// rows stuck in sending, the SEFAZ status requests filed by the ERP, the
// heartbeat row for an outside monitor, and the per-cycle report of blocked
// queues and of an expired certificate.
#include <functional>
#include <string>
#include <string_view>

#include "common/activity_log.h"
#include "common/date_time.h"
#include "db/db_context.h"
#include "db/row_claims.h"
#include "nfe/nfe_enums.h"

namespace zunfe {

class TDFeSSL;
struct TNFeServicosContexto;

// The statements, shared text plus the dialect's pieces; the SQL Server and
// Oracle texts are the ERP's own.
namespace HousekeepingSql {
// Rows in "2" after "1" for more than 2 minutes whose note has no protocol.
std::string stuckWithoutProtocol(const Dialect& dialect);
// Rows in "2"/"Z" after "1"/"5" for more than 3 minutes that have a receipt.
std::string stuckWithReceipt(const Dialect& dialect);
std::string heartbeat();
std::string pendingStatusRequests(const std::string& uf, const std::string& branchList);
// Writes the answer (or the provisional "000"/"Consultando Status") of a request.
std::string answerStatusRequest(const Dialect& dialect, const std::string& codigo, const std::string& texto,
                                const std::string& id);
// branchList: "( '01', '02' )", or empty for every branch.
std::string unblockQueue(const std::string& branchList);
// Rows of this instance's branches and final digits left in a working state
// ("2", "X", "Y"), with the state they are in.
std::string interruptedRows(const Dialect& dialect, const std::string& branchList, std::string_view faixa);
// One such row goes back to the waiting state it came from, while still in `state`.
std::string resumeInterrupted(const std::string& numord, const std::string& state);
}  // namespace HousekeepingSql

// How a stuck row's key fared at the SEFAZ.
enum class KeyAtSefaz {
    Held,     // authorized, cancelled or denied there: the note must be recorded, not released
    Unknown,  // the SEFAZ does not hold it (217)
    NoAnswer  // not asked, or no usable answer: decide in a later pass
};
struct KeyAnswer {
    KeyAtSefaz at = KeyAtSefaz::NoAnswer;
    std::string reason;  // for NoAnswer: why (the SEFAZ's code and reason, or the error)
};
// Asks the SEFAZ about an access key.
using AskKeyAtSefaz = std::function<KeyAnswer(const std::string& chave)>;

// The query by key of `nfe`, in the environment `ambienteWs` (1 production, 2
// homologation). Communication failures and errors answer NoAnswer.
AskKeyAtSefaz AskWithEngine(TNFeServicosContexto& nfe, int ambienteWs);

// Rows stuck in sending without a protocol: a row whose note has a key is
// asked for at the SEFAZ first. A note the SEFAZ holds goes back to its
// previous state, so the send worker's query by key records it with its file;
// a note it does not hold is closed (state "C" in the complement and the return
// queue, receipt 0, queue row deleted), as is a row without a key; without an
// answer the row waits for a later pass. Rows stuck with a receipt go back to
// their previous state. A row whose claim another live instance holds is left
// alone and counted in the general log. Without `claims` no claim is looked
// at; without `ask` no row with a key is closed. Database errors are not
// caught: they end the cycle. db.logFile is the general log.
void AjustarNotasPresas(const DbContext& db, RowClaims* claims = nullptr, const AskKeyAtSefaz& ask = {});

// At start and after every reconnection: the rows this instance was working
// on when its process or its session ended (killed, crashed, power lost,
// database dropped) wait again, and their workers take them up, each asking
// the SEFAZ what it already did before doing anything again. A row whose
// claim another live instance holds is left to it (and counted); this
// instance's own claims and claims whose owner is gone are taken back.
// Returns false, after a line in the general log (db.logFile), when the
// database refused; the caller tries again.
bool RetomarLinhasInterrompidas(const DbContext& db, const std::string& filial, const std::string& faixa,
                                Pane* geral, RowClaims* claims = nullptr);

// The emission form a status request is answered through: its change type
// chooses EPEC, SVC (SVC-AN or SVC-RS by the state's code) or normal; any
// other type keeps the engine's current form.
TZuTipoEmissao FormaDaConsultaStatus(std::string_view tipoMudanca, int codigoUF, TZuTipoEmissao atual);

// Answers the ERP's pending status requests for the engine's state (and the
// configured branches) with the SEFAZ status service, in the environment of
// `ambienteWs` (1 production, 2 homologation). The engine's emission form is
// restored afterwards. Errors go to the general log (db.logFile).
void ProcessarConsultasStatus(TNFeServicosContexto& nfe, const DbContext& db, const std::string& filial,
                              int ambienteWs);

// Sets CONTROLE = 1 on the monitoring row of `nome`. A failure writes a history
// line (user `usuarioBd`) and a line to the general log (db.logFile) and
// returns normally, so the next tick tries again.
void AtualizarMonitoramento(const DbContext& db, const std::string& nome, const std::string& usuarioBd);

// Clears the block flag of the configured branches (`filial`, empty for all)
// and reports to "Novas NFes" whether the queue was blocked, then whether the
// certificate (loaded if needed) expired before `agora`. Errors go to the
// general log (db.logFile).
void VerificarFilaCertificado(TDFeSSL& ssl, const DbContext& db, const std::string& filial, Pane* novasNFes,
                              Clock::time_point agora = Clock::now());

}  // namespace zunfe
