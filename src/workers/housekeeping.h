#pragma once
// The small routines that keep the queue and its records healthy: release of
// rows stuck in sending, the heartbeat row for an outside monitor, and the
// per-cycle report of blocked queues and of an expired certificate.
#include <string>
#include <string_view>

#include "common/activity_log.h"
#include "common/date_time.h"
#include "db/db_context.h"

namespace zunfe {

class TDFeSSL;

// The statements, shared text plus the dialect's pieces; the SQL Server and
// Oracle texts are the ERP's own.
namespace HousekeepingSql {
// Rows in "2" after "1" for more than 2 minutes whose note has no protocol.
std::string stuckWithoutProtocol(const Dialect& dialect);
// Rows in "2"/"Z" after "1"/"5" for more than 3 minutes that have a receipt.
std::string stuckWithReceipt(const Dialect& dialect);
std::string heartbeat();
// branchList: "( '01', '02' )", or empty for every branch.
std::string unblockQueue(const std::string& branchList);
}  // namespace HousekeepingSql

// Closes rows stuck in sending without a protocol (state "C" in the complement
// and the return queue, receipt 0, queue row deleted) and returns rows stuck
// with a receipt to their previous state. Database errors are not caught: they
// end the cycle. db.logFile is the general log.
void AjustarNotasPresas(const DbContext& db);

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
