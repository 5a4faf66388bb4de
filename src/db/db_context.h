#pragma once
#include <ctime>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <soci/soci.h>

#include "db/dialect.h"

namespace zunfe {

// One database context travels everywhere a record operation goes.
struct DbContext {
    soci::session& sql;
    const Dialect& dialect;
    std::string logFile;     // the calling channel's file
    std::string user = "1";  // written into every history line
};

// A date-time parameter; nullopt is the "zero" date-time that leaves its column out.
using DbDateTime = std::optional<std::tm>;

// One statement with named parameters, built per call and freed after it.
class SqlCommand {
  public:
    SqlCommand(soci::session& sql, std::string text) : sql_(sql), text_(std::move(text)) {}

    SqlCommand& Text(const std::string& name, std::string value);
    // Typed date-time, or the "dd/mm/yyyy hh:nn:ss" text the Oracle statements expect.
    SqlCommand& Date(const std::string& name, const DbDateTime& value, const Dialect& dialect);

    // Where the first row's columns go (nullopt for null), in select order.
    SqlCommand& IntoText(std::optional<std::string>& out);
    SqlCommand& IntoDate(DbDateTime& out);

    void Execute();
    // Runs the statement and fills the Into targets from the first row; false when
    // there is no row (the targets are then left alone).
    bool FetchFirst();

    const std::string& text() const { return text_; }

  private:
    soci::session& sql_;
    std::string text_;
    struct Param {
        std::string name;
        std::string text;
        std::tm date{};
        soci::indicator ind = soci::i_ok;
        bool isDate = false;
    };
    struct Into {
        std::optional<std::string>* text = nullptr;
        DbDateTime* date = nullptr;
        std::string textValue;
        std::tm dateValue{};
        soci::indicator ind = soci::i_ok;
    };
    std::deque<Param> params_;
    std::deque<Into> intos_;

    bool Run();
};

// The database message of an error, on one line.
std::string DbErrorMessage(const std::exception& e);

// Missing-fields texts; an empty text is not written.
struct MissingTexts {
    std::string inconsistency{}, history{}, log{};
    static MissingTexts All(const std::string& text) { return {text, text, text}; }
    static MissingTexts LogOnly(const std::string& text) { return {"", "", text}; }
};

// The shape every record operation shares: check the inputs, run the statement
// under a guard, and on error write inconsistency + history + log line.
struct RecordOp {
    std::string code{};         // inconsistency code of a database error
    std::string missingCode{};  // when the missing-fields path has its own code
    MissingTexts missing{};
    std::string prefix{};  // error prefix, followed by the statement
    std::string separator = ".Erro: ";
    bool errorRows = true;  // false: a database error only writes the log line

    // False, after recording the missing-fields texts, when a field is empty; also
    // false when numord is not digits only (then only a log line: no row may carry it).
    bool RequireFields(const DbContext& db, std::string_view numord,
                       std::initializer_list<std::string_view> fields) const;
    // False, after recording a clear error, when a value written unquoted is not digits only.
    bool RequireDigits(const DbContext& db, std::string_view numord, std::string_view field,
                       std::string_view value) const;
    void RecordDbError(const DbContext& db, std::string_view numord, const std::string& sql,
                       const std::string& error) const;

    // Runs body(); a database error is recorded and gives false.
    template <class F>
    bool Guarded(const DbContext& db, std::string_view numord, const std::string& sql, F&& body) const {
        try {
            body();
            return true;
        } catch (const std::exception& e) {
            RecordDbError(db, numord, sql, DbErrorMessage(e));
            return false;
        }
    }
};

// Statements that land together or not at all. Each record operation still
// commits by itself elsewhere; an outcome, though, must never be half written
// when the process dies: a protocol stored beside a queue row still waiting
// would refuse the note on the next cycle instead of finishing it. Commit()
// makes the batch durable; leaving the scope without it rolls back. A batch
// inside another is part of the outer one. In a plain batch errors of the
// database are absorbed like those of the record operations (they have written
// their lines).
//
// An outcome batch (an authorization, a cancellation, an inutilização the SEFAZ
// made) never absorbs one: the first statement that fails in it, or its
// commit, raises DatabaseFailure after its log line and the batch rolls back,
// so the cycle stops and the row stays claimed for the query by key. (On
// PostgreSQL an absorbed error would also turn the commit into a silent
// rollback.) Values the record layer refuses before any statement runs are no
// database errors and still only give false. What must be told only once the
// outcome is on record goes to AfterCommit.
class RecordBatch {
  public:
    enum class Kind { Plain, Outcome };
    explicit RecordBatch(soci::session& sql, Kind kind = Kind::Plain);
    ~RecordBatch();
    RecordBatch(const RecordBatch&) = delete;
    RecordBatch& operator=(const RecordBatch&) = delete;
    void Commit();
    // Runs `then` once the outermost open batch committed (at once outside a
    // batch); dropped when it rolls back.
    static void AfterCommit(std::function<void()> then);
    // True inside an outcome batch: a database error there raises.
    static bool InOutcome();

  private:
    soci::session& sql_;
    bool outer_ = false;
    bool open_ = false;
};

// The statement error of a record operation inside an outcome batch: its log
// line written, DatabaseFailure raised. Outside one it does nothing.
void RaiseInOutcome(const DbContext& db, const std::string& line, const std::string& error);

// Appends a line to the context's log file; a failing log never stops an operation.
void WriteDbLog(const DbContext& db, std::string_view text);

// "Erro: campo numOrd inválido..." texts of refused unquoted values.
std::string InvalidNumordText(std::string_view subject, std::string_view numord);

// The complement table of an invoice type: "E" incoming, anything else outgoing.
std::string ComplementTable(std::string_view tipo);

}  // namespace zunfe
