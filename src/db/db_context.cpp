/*
 * SqlCommand collects named parameters and result targets, binds them all to one soci statement in
 * Run and copies the first row back into the caller's variables. RecordOp checks the inputs of a
 * record operation and, when a statement fails, records an inconsistency row, a history row and a
 * log line. RecordBatch keeps per-thread state so that nested batches share the single transaction
 * the outermost one opens. In an outcome batch, RaiseInOutcome turns a statement error into
 * DatabaseFailure, and AfterCommit callbacks run only once the outermost commit has succeeded.
 */
#include "db/db_context.h"

#include <cstdio>

#include "common/activity_log.h"
#include "db/connection.h"
#include "db/record_operations.h"
#include "db/sql_text.h"

namespace zunfe {

SqlCommand& SqlCommand::Text(const std::string& name, std::string value) {
    // Params live in a deque, and appending to a deque never moves existing elements, so the
    // addresses soci binds to in Run stay valid.
    Param& p = params_.emplace_back();
    p.name = name;
    p.text = std::move(value);
    return *this;
}

SqlCommand& SqlCommand::Date(const std::string& name, const DbDateTime& value, const Dialect& dialect) {
    Param& p = params_.emplace_back();
    p.name = name;
    // A null date sends SQL NULL through the indicator; the value itself is never read.
    if (!value) {
        p.ind = soci::i_null;
    } else if (dialect.DateParamIsText()) {
        char buf[64];
        // tm_mon counts from 0 and tm_year from 1900, so a tm_mon of 2 prints as month 03 and 1900
        // is added to the year.
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", value->tm_mday, value->tm_mon + 1,
                      value->tm_year + 1900, value->tm_hour, value->tm_min, value->tm_sec);
        p.text = buf;
    } else {
        p.date = *value;
        p.isDate = true;
    }
    return *this;
}

SqlCommand& SqlCommand::IntoText(std::optional<std::string>& out) {
    // Only a pointer is kept, so the caller's optional must outlive Run.
    intos_.emplace_back().text = &out;
    return *this;
}

SqlCommand& SqlCommand::IntoDate(DbDateTime& out) {
    intos_.emplace_back().date = &out;
    return *this;
}

bool SqlCommand::Run() {
    soci::statement st(sql_);
    // The into targets are exchanged first, in select order, and the named uses follow;
    // execute(true) then fetches the first row straight away.
    for (Into& i : intos_) {
        if (i.text)
            st.exchange(soci::into(i.textValue, i.ind));
        else
            st.exchange(soci::into(i.dateValue, i.ind));
    }
    for (Param& p : params_) {
        if (p.isDate)
            st.exchange(soci::use(p.date, p.ind, p.name));
        else
            st.exchange(soci::use(p.text, p.ind, p.name));
    }
    st.alloc();
    st.prepare(text_);
    st.define_and_bind();
    const bool gotData = st.execute(true);
    // With no row the targets are left untouched; with no targets the fetch result alone answers.
    if (!gotData || intos_.empty()) return gotData;
    for (Into& i : intos_) {
        const bool isNull = i.ind == soci::i_null;
        if (i.text)
            *i.text = isNull ? std::nullopt : std::optional<std::string>(i.textValue);
        else
            *i.date = isNull ? std::nullopt : DbDateTime(i.dateValue);
    }
    return true;
}

void SqlCommand::Execute() {
    // Whether a row came back is discarded.
    Run();
}

bool SqlCommand::FetchFirst() {
    // Statements without Into targets still tell whether a row came back.
    if (intos_.empty()) {
        // The temporary target lives only for this call, so it is cleared right after Run: no
        // pointer to it survives, and the next call starts with no targets again.
        std::optional<std::string> ignored;
        IntoText(ignored);
        const bool got = Run();
        intos_.clear();
        return got;
    }
    return Run();
}

std::string DbErrorMessage(const std::exception& e) {
    std::string message;
    // For soci errors the client library's message is used; for anything else, what().
    if (auto* se = dynamic_cast<const soci::soci_error*>(&e))
        message = se->get_error_message();
    else
        message = e.what();
    // Server messages come in several lines (PostgreSQL adds LINE and a caret);
    // every line they go to is a single one.
    std::string out;
    for (char c : message) {
        if (c == '\r' || c == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void WriteDbLog(const DbContext& db, std::string_view text) {
    try {
        // A failure to write is swallowed, so logging never throws.
        AppendFileLine(db.logFile, text);
    } catch (const std::exception&) {
        // The log is the last resort of every operation; there is nowhere left to report.
    }
}

std::string InvalidNumordText(std::string_view subject, std::string_view numord) {
    return std::string(subject) + "Erro: campo numOrd inválido (somente dígitos): [" + ShownValue(numord) +
           "].";
}

std::string ComplementTable(std::string_view tipo) {
    // Only the exact text "E" selects the incoming table.
    return tipo == "E" ? "complementonfentra" : "complementonfsaida";
}

namespace {

// The subject of an operation's own texts: its error prefix without "Script:".
std::string Subject(const std::string& prefix) {
    // The last "Script:" cuts the prefix, so "Gravar nota Script:" gives "Gravar nota "; a prefix
    // without it gains a trailing space instead.
    const auto at = prefix.rfind("Script:");
    return at == std::string::npos ? prefix + " " : prefix.substr(0, at);
}

}  // namespace

bool RecordOp::RequireFields(const DbContext& db, std::string_view numord,
                             std::initializer_list<std::string_view> fields) const {
    // The first empty field stops the check, and each missing text is written only when non-empty.
    for (std::string_view f : fields) {
        if (!f.empty()) continue;
        const std::string& k = missingCode.empty() ? code : missingCode;
        if (!missing.inconsistency.empty()) InsertInconsistency(db, k, missing.inconsistency, numord);
        if (!missing.history.empty()) InsertHistory(db, missing.history, numord);
        if (!missing.log.empty()) WriteDbLog(db, missing.log);
        return false;
    }
    // An empty numord passes; a non-empty one must be all digits, and a failure here writes only a
    // log line.
    if (!numord.empty() && !IsDigits(numord)) {
        WriteDbLog(db, InvalidNumordText(Subject(prefix), numord));
        return false;
    }
    return true;
}

bool RecordOp::RequireDigits(const DbContext& db, std::string_view numord, std::string_view field,
                             std::string_view value) const {
    if (IsDigits(value)) return true;
    const std::string text = Subject(prefix) + "Erro: campo " + std::string(field) +
                             " inválido (somente dígitos): [" + ShownValue(value) + "].";
    const std::string& k = missingCode.empty() ? code : missingCode;
    // Error rows carry numord, which RequireFields has already checked.
    if (errorRows) {
        InsertInconsistency(db, k, text, numord);
        InsertHistory(db, text, numord);
    }
    WriteDbLog(db, text);
    return false;
}

void RecordOp::RecordDbError(const DbContext& db, std::string_view numord, const std::string& sql,
                             const std::string& error) const {
    // The error rows would roll back with the outcome (and wait on the same lock).
    RaiseInOutcome(db, prefix + sql + separator + error, error);
    // With errorRows false, only the log line below is written.
    if (errorRows) {
        InsertInconsistency(db, code, error + sql, numord);
        InsertHistory(db, error + sql, numord);
    }
    WriteDbLog(db, prefix + sql + separator + error);
}

namespace {

// The batches open on this thread: one transaction, the outermost's.
struct BatchState {
    // depth counts the open nested batches; outcome, once set by any batch of Outcome kind, stays
    // set until the outermost batch resets the state.
    int depth = 0;
    bool outcome = false;
    std::vector<std::function<void()>> afterCommit;
};
// thread_local gives each thread its own nesting, independent of the others.
thread_local BatchState batches;

// Rollback runs only on paths that are already failing, so its own error is dropped.
void RollBack(soci::session& sql) {
    try {
        sql.rollback();
    } catch (const std::exception&) {
    }
}

}  // namespace

// Only the batch opened when none is open starts a transaction and resets the state; inner batches
// just raise the depth and may mark the batch as an outcome.
RecordBatch::RecordBatch(soci::session& sql, Kind kind) : sql_(sql), outer_(batches.depth == 0) {
    if (outer_) batches = {};
    ++batches.depth;
    if (kind == Kind::Outcome) batches.outcome = true;
    if (!outer_) return;
    try {
        // SQLite takes the write lock at once, waiting its busy time-out for a
        // writer of another session (another note in flight): a deferred
        // transaction that read first could not upgrade later and would fail at
        // once instead of waiting.
        if (sql_.get_backend_name() == "sqlite3")
            sql_ << "begin immediate";
        else
            sql_.begin();
        open_ = true;
    } catch (const std::exception& e) {
        // Without a batch each statement commits by itself, as everywhere else;
        // an outcome is not written that way.
        if (kind == Kind::Outcome) {
            // The state is reset before throwing, because a constructor that throws never reaches
            // the destructor that would lower the depth.
            batches = {};
            throw DatabaseFailure(DbErrorMessage(e));
        }
    }
}

void RecordBatch::Commit() {
    // An inner Commit does nothing; only the outermost batch commits.
    if (!outer_) return;
    const bool outcome = batches.outcome;
    if (open_) {
        open_ = false;
        try {
            sql_.commit();
        } catch (const std::exception& e) {
            // A failed commit rolls back and drops the queued callbacks; a plain batch then
            // returns quietly.
            RollBack(sql_);
            batches.afterCommit.clear();
            if (outcome) throw DatabaseFailure(DbErrorMessage(e));
            return;
        }
    }
    // The callbacks are moved out before any of them runs.
    std::vector<std::function<void()>> then = std::move(batches.afterCommit);
    batches.afterCommit.clear();
    for (auto& f : then) f();
}

RecordBatch::~RecordBatch() {
    --batches.depth;
    if (!outer_) return;
    // When Commit was never reached, open_ is still true and the transaction is rolled back.
    batches = {};
    if (open_) RollBack(sql_);
}

void RecordBatch::AfterCommit(std::function<void()> then) {
    // Outside any batch, the callback runs at once.
    if (batches.depth == 0)
        then();
    else
        batches.afterCommit.push_back(std::move(then));
}

bool RecordBatch::InOutcome() {
    return batches.depth > 0 && batches.outcome;
}

void RaiseInOutcome(const DbContext& db, const std::string& line, const std::string& error) {
    // Outside an outcome batch this returns, and the caller goes on to write its error rows.
    if (!RecordBatch::InOutcome()) return;
    WriteDbLog(db, line);
    throw DatabaseFailure(error);
}

}  // namespace zunfe
