/*
 * Declares the builders of the SQL text behind the record operations; each returns one complete
 * statement and runs nothing. Builders that take a Dialect need it for the current time, a date
 * parameter or a function call; the rest produce the same text on every database. Any :_ name or
 * date parameter in the returned text must be bound by the caller before the statement runs.
 */
#pragma once
#include <string>
#include <string_view>

#include "db/dialect.h"

// The statements of the record operations, shared text plus dialect pieces.
// Values marked {x} go in as plain text (the callers check they are digits),
// [x] as quoted literals; `table` is a complement table.
namespace zunfe::SqlFor {

// An empty branchList drops the filial filter.
std::string updateQueueState(std::string_view novo, std::string_view anterior, std::string_view numord,
                             std::string_view branchList, std::string_view tipo);
std::string insertInconsistency(const Dialect& d);
std::string insertHistory(const Dialect& d);
// An empty branchList drops the filial filter, so the row is deleted whatever its branch.
std::string deleteQueueRow(std::string_view numord, std::string_view branchList, std::string_view tipo);
// Acts only on rows in state '2', 'X' or 'Y'.
std::string releaseQueueRow(std::string_view numord, std::string_view tipo);
// Run first; whether it finds a row decides between the update and the insert below.
std::string selectReturnQueue(std::string_view numord, std::string_view tipo);
std::string updateReturnQueue(std::string_view state, std::string_view numord, std::string_view tipo);
std::string insertReturnQueue(std::string_view numord, std::string_view tipo, std::string_view state);
// Rows in state R, S, T or V keep their state.
std::string updateComplementState(std::string_view table, std::string_view state, std::string_view numord);
std::string readComplementState(std::string_view table, std::string_view numord);
std::string readReceipt(std::string_view table, std::string_view numord);
std::string readAccessKey(std::string_view table, std::string_view numord);
// protocol, receipt and lot of one character or less are left out of the set list.
std::string updateKeyAndProtocol(const Dialect& d, std::string_view table, std::string_view key,
                                 std::string_view protocol, std::string_view receipt, std::string_view lot,
                                 bool withDate, std::string_view numord);
std::string updateEstimatedTime(std::string_view numord, std::string_view time);
std::string readProtocol(std::string_view table, std::string_view numord);
std::string readDpecReceipt(std::string_view table, std::string_view numord);
std::string updateCancelProtocol(const Dialect& d, std::string_view table, std::string_view protocol,
                                 bool withDate, std::string_view numord);
std::string updateInutProtocol(const Dialect& d, std::string_view table, std::string_view protocol,
                               bool withDate, std::string_view numord);
std::string readContingencyFlag(std::string_view table, std::string_view numord);
std::string readInvoiceNumber(std::string_view numord);
std::string updateInutJustification(std::string_view text, std::string_view numord);
std::string updateDpecReceipt(const Dialect& d, std::string_view table, std::string_view receipt,
                              bool withDate, std::string_view numord);
// Returns rows of the branch and of rfilial 1, highest item first.
std::string lerModoEmissao(std::string_view filial);
std::string readDanfeLogo(std::string_view numord);
std::string gravarTpEmis(std::string_view digit, std::string_view numord);
// Writes nothing when xjust already holds text.
std::string gravarJustificativaContingencia(const Dialect& d, std::string_view text, std::string_view numord);
// Pairs with verificarReciboEpecMove, which moves the queue row to state "5".
std::string verificarReciboEpecRead(std::string_view table, std::string_view numord);
std::string verificarReciboEpecMove(std::string_view numord, std::string_view tipo);
std::string validateSpecialRegime(const Dialect& d, std::string_view numord);
std::string validateSalesReturn(const Dialect& d, std::string_view numord);
std::string gravarFlagEmailRead(std::string_view numord);
std::string gravarFlagEmailUpdate(std::string_view value, std::string_view numord);
// Expects :_numord to be bound.
std::string arquivarXmlRead();
std::string arquivarXmlInsert(const Dialect& d);

}  // namespace zunfe::SqlFor
