#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/activity_log.h"
#include "db/db_context.h"

// How the four queue workers choose their filanfe rows and mark each one as
// taken. Instances sharing one database split the queue by branch (`filial`)
// and by final digits of the order number (`faixa`); blocked branches are
// skipped by all.
namespace zunfe {

enum class QueueWorker { Envio, Cancelamento, Inutilizacao, Contingencia };

// The selection statement; the blanks differ slightly from worker to worker, as
// the ERP's servers have always received them. `faixa` must be digits separated
// by commas (std::invalid_argument otherwise, before any SQL is built).
std::string QueueSelectionSql(QueueWorker worker, const Dialect& dialect, std::string_view filial,
                              std::string_view faixa);

struct QueueRow {
    std::string numord;
    std::string tiponfe;
    std::string sitanterior;  // empty for the cancellation and inutilização workers
    std::string filial;
};

// Runs the selection, oldest request first. Database errors propagate: an error
// in a worker's own selection halts the cycle.
std::vector<QueueRow> SelectQueueRows(const DbContext& db, QueueWorker worker, std::string_view filial,
                                      std::string_view faixa);

// The rows one after the other, letting pending events run before each.
void ForEachQueueRow(const std::vector<QueueRow>& rows, const std::function<void()>& pump,
                     const std::function<void(const QueueRow&)>& handle);

// What a worker's path writes when it takes a row.
struct QueueMarking {
    std::string banner;   // e.g. "---------------------------CANCELAMENTO NORMAL--------------------"
    std::string action;   // "envio", "cancelamento", ...
    std::string history;  // e.g. "NFe selecionada para cancelamento com êxito"
    // MarkQueueRow's move; AnnounceQueueRow leaves the row's state alone.
    std::string novo = {};      // the in-progress state
    std::string anterior = {};  // the waiting state it came from
};

// Banner, selection and history lines in the pane and the history row.
void AnnounceQueueRow(const DbContext& db, Pane* pane, const QueueRow& row, const QueueMarking& marking);

// AnnounceQueueRow, then the queue row moved to its in-progress state (`filial`
// is the configured branch text).
void MarkQueueRow(const DbContext& db, Pane* pane, const QueueRow& row, std::string_view filial,
                  const QueueMarking& marking);

}  // namespace zunfe
