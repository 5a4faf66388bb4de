/*
 * Maps the stored database type number to one of four SQL dialects and builds the SQL fragments
 * that differ between them: the current time, the last digit of a column, date parameters, scalar
 * function calls, length and first character, minutes elapsed, and the schema-probe queries. Every
 * method switches on kind_ and pastes its arguments verbatim into the text. The empty string after
 * each full switch is reached only if kind_ holds a value outside the enum.
 */
#include "db/dialect.h"

namespace zunfe {

Dialect Dialect::FromTipoBd(int tipoBd) {
    switch (tipoBd) {
        case 1:
            return Dialect(DbKind::Oracle);
        case 2:
            return Dialect(DbKind::PostgreSql);
        case 3:
            return Dialect(DbKind::Sqlite);
        // Any other number, including negatives, falls back to SQL Server.
        default:
            return Dialect(DbKind::SqlServer);
    }
}

// Each expression gives the server's local current time.
std::string Dialect::Now() const {
    switch (kind_) {
        case DbKind::SqlServer:
            return "getdate()";
        case DbKind::Oracle:
            return "sysdate";
        case DbKind::PostgreSql:
            return "localtimestamp";
        case DbKind::Sqlite:
            return "datetime('now','localtime')";
    }
    return "";
}

// Only SQL Server and Oracle have an uppercase spelling; the others reuse Now.
std::string Dialect::NowUpper() const {
    switch (kind_) {
        case DbKind::SqlServer:
            return "GETDATE()";
        case DbKind::Oracle:
            return "SYSDATE";
        default:
            return Now();
    }
}

// For column "numord", SQL Server gives "right(numord, 1)" and PostgreSQL "cast(right(cast(numord
// as varchar), 1) as integer)", which also accepts a numeric column.
std::string Dialect::LastDigit(std::string_view column) const {
    const std::string c(column);
    switch (kind_) {
        case DbKind::SqlServer:
            return "right(" + c + ", 1)";
        case DbKind::Oracle:
            return "substr(" + c + ", -1, 1)";
        // The embedded databases compare a text with the unquoted digits of
        // `faixa` only after it is made a number again.
        case DbKind::PostgreSql:
            return "cast(right(cast(" + c + " as varchar), 1) as integer)";
        case DbKind::Sqlite:
            return "cast(substr(" + c + ", -1, 1) as integer)";
    }
    return "";
}

std::string Dialect::DateParam(std::string_view name) const {
    // The format mask matches the "dd/mm/yyyy hh:mm:ss" text that SqlCommand::Date prints in its
    // text branch.
    if (kind_ == DbKind::Oracle) return "to_date(:" + std::string(name) + ",'dd/mm/yyyy hh24:mi:ss')";
    return ":" + std::string(name);
}

// With function "F" and args "123", SQL Server gives "select dbo.F( 123 ) AS RETORNO" and SQLite
// gives "select RETORNO from F where numord = 123".
std::string Dialect::ScalarFunctionCall(std::string_view function, std::string_view args) const {
    const std::string f(function), a(args);
    switch (kind_) {
        case DbKind::SqlServer:
            return "select dbo." + f + "( " + a + " ) AS RETORNO";
        case DbKind::Oracle:
            return "select " + f + "( " + a + " ) AS RETORNO FROM DUAL";
        case DbKind::PostgreSql:
            return "select " + f + "( " + a + " ) AS RETORNO";
        // No stored functions in SQLite: the ERP's functions are views keyed by numord.
        case DbKind::Sqlite:
            return "select RETORNO from " + f + " where numord = " + a;
    }
    return "";
}

std::string Dialect::Length(std::string_view expr) const {
    // SQL Server is the only dialect spelled LEN; the others use LENGTH.
    return (kind_ == DbKind::SqlServer ? "LEN(" : "LENGTH(") + std::string(expr) + ")";
}

std::string Dialect::FirstChar(std::string_view expr) const {
    switch (kind_) {
        case DbKind::SqlServer:
            return "LEFT(" + std::string(expr) + ", 1)";
        case DbKind::Oracle:
            // Oracle treats a start position of 0 as 1, so this also returns the first character.
            return "SUBSTR(" + std::string(expr) + ", 0, 1)";
        default:
            return "SUBSTR(" + std::string(expr) + ", 1, 1)";
    }
}

// Every form yields minutes. Oracle and SQLite subtract in days and multiply by 1440, PostgreSQL
// divides epoch seconds by 60, and SQL Server counts minute boundaries as a whole number.
std::string Dialect::MinutesSince(std::string_view column) const {
    const std::string c(column);
    switch (kind_) {
        case DbKind::SqlServer:
            return "DateDiff(minute, " + c + ", getdate())";
        case DbKind::Oracle:
            return "((SYSDATE - " + c + ") * (24*60))";
        case DbKind::PostgreSql:
            return "(EXTRACT(EPOCH FROM (localtimestamp - " + c + ")) / 60)";
        case DbKind::Sqlite:
            return "((julianday('now','localtime') - julianday(" + c + ")) * (24*60))";
    }
    return "";
}

std::string Dialect::FromDual() const {
    // The leading space lets the caller append this directly to a select.
    return kind_ == DbKind::Oracle ? " FROM DUAL" : "";
}

// The match is a prefix match through LIKE. PostgreSQL and SQLite upper-case the stored name, so
// there only an uppercase name can match.
std::string Dialect::ProbeFunctionSql(std::string_view name) const {
    const std::string n(name);
    switch (kind_) {
        case DbKind::SqlServer:
            return "SELECT NAME FROM SYSOBJECTS WHERE NAME LIKE '" + n + "%'";
        case DbKind::Oracle:
            return "SELECT OBJECT_NAME FROM USER_OBJECTS WHERE OBJECT_NAME LIKE '" + n + "%'";
        case DbKind::PostgreSql:
            return "SELECT PRONAME FROM PG_PROC WHERE UPPER(PRONAME) LIKE '" + n + "%'";
        case DbKind::Sqlite:
            return "SELECT NAME FROM SQLITE_MASTER WHERE TYPE = 'view' AND UPPER(NAME) LIKE '" + n + "%'";
    }
    return "";
}

std::string Dialect::ProbeTableSql(std::string_view table) const {
    const std::string t(table);
    switch (kind_) {
        case DbKind::SqlServer:
            // xtype 'U' limits the lookup to user tables, matched by exact name.
            return "SELECT 1 FROM SYSOBJECTS WHERE xtype='U' AND name='" + t + "'";
        case DbKind::Oracle:
            // Any column row of the table is enough to show that it exists; several rows may come
            // back.
            return "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = '" + t + "'";
        case DbKind::PostgreSql:
            return "SELECT 1 FROM INFORMATION_SCHEMA.TABLES WHERE table_schema = current_schema() AND "
                   "UPPER(table_name) = '" +
                   t + "'";
        case DbKind::Sqlite:
            return "SELECT 1 FROM SQLITE_MASTER WHERE TYPE = 'table' AND UPPER(NAME) = '" + t + "'";
    }
    return "";
}

std::string Dialect::ProbeColumnSql(std::string_view table, std::string_view column) const {
    const std::string t(table), c(column);
    switch (kind_) {
        case DbKind::SqlServer:
            return "SELECT 1 FROM SYSCOLUMNS WHERE name = '" + c +
                   "' and syscolumns.id IN (SELECT ID FROM SYSOBJECTS WHERE xtype='U' AND name='" + t + "')";
        case DbKind::Oracle:
            return "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = '" + t +
                   "' and UPPER(column_name) = '" + c + "'";
        case DbKind::PostgreSql:
            return "SELECT 1 FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = current_schema() AND "
                   "UPPER(table_name) = '" +
                   t + "' and UPPER(column_name) = '" + c + "'";
        case DbKind::Sqlite:
            return "SELECT 1 FROM PRAGMA_TABLE_INFO('" + t + "') WHERE UPPER(NAME) = '" + c + "'";
    }
    return "";
}

std::vector<std::string> Dialect::SessionSetUp() const {
    // Decimal values are written with "." in every statement; the Oracle session
    // would otherwise follow the client's locale.
    if (kind_ == DbKind::Oracle) return {"ALTER SESSION SET NLS_NUMERIC_CHARACTERS='.,'"};
    // The other dialects need no statement at session start.
    return {};
}

}  // namespace zunfe
