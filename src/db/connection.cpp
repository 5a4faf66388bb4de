#include "db/connection.h"

#include <atomic>
#include <ctime>
#include <regex>
#include <stdexcept>

#include <soci/odbc/soci-odbc.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "common/date_time.h"
#include "db/db_context.h"

namespace zunfe {

namespace {

// Set by the first connection of the run; notes in flight connect their own sessions.
std::atomic<bool> schemaChecked = false;

// ODBC attribute values go between braces when they could end the attribute.
std::string OdbcValue(std::string_view value) {
    if (value.find_first_of(";{}= ") == std::string_view::npos) return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

std::string LibpqValue(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Statements of the ERP compare with getdate() whatever the server; SQLite gets
// one with the text form that its date columns hold.
void SqliteGetdate(sqlite_api::sqlite3_context* context, int, sqlite_api::sqlite3_value**) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    sqlite_api::sqlite3_result_text(context, buf, -1, sqlite_api::sqlite3_destructor_type(-1));
}

constexpr int kSqliteBusyMs = 5000;

void OpenSession(soci::session& sql, const DbSettings& s) {
    const std::string cs = BuildConnectString(s);
    switch (s.tipoBd) {
        case 0:
        case 1:
            sql.open(soci::odbc, cs);
            break;
        case 2:
            sql.open(soci::postgresql, cs);
            break;
        case 3: {
            // The library runs a "synchronous" option's pragma before it sets the
            // busy time-out: while another session writes (a note in flight, the
            // ERP) the pragma would fail at once. It runs here, after the time-out.
            static const std::regex kSynchronous(R"((^|\s)synchronous=("[^"]*"|\S*))", std::regex::icase);
            std::smatch option;
            std::string synchronous;
            std::string open = cs;
            if (std::regex_search(cs, option, kSynchronous)) {
                synchronous = option[2].str();
                if (synchronous.size() >= 2 && synchronous.front() == '"')
                    synchronous = synchronous.substr(1, synchronous.size() - 2);
                open = option.prefix().str() + option[1].str() + option.suffix().str();
            }
            sql.open(soci::sqlite3, open);
            // A session refused here is closed: left open, the next connection
            // would find it answering and keep it.
            try {
                auto* backend = static_cast<soci::sqlite3_session_backend*>(sql.get_backend());
                sqlite_api::sqlite3_create_function(backend->conn_, "getdate", 0, SQLITE_UTF8, nullptr,
                                                    SqliteGetdate, nullptr, nullptr);
                // An ERP writing at the same moment holds the lock for a moment: wait for
                // it instead of failing with "database is locked", unless the
                // connection string already chose a time-out of its own.
                int busyMs = 0;
                sql << "pragma busy_timeout", soci::into(busyMs);
                if (busyMs <= 0) sqlite_api::sqlite3_busy_timeout(backend->conn_, kSqliteBusyMs);
                // A value that is not a level's name or number is refused, as the library would.
                static const std::regex kLevel("off|normal|full|extra|[0-3]", std::regex::icase);
                if (!synchronous.empty()) {
                    if (!std::regex_match(synchronous, kLevel))
                        throw std::runtime_error("Valor inválido para synchronous: " + synchronous);
                    sql << "pragma synchronous=" + synchronous;
                }
                // A file that cannot be opened for writing at this moment (made
                // read-only for a while) is opened read-only by the library, and every
                // write of that session would fail until it is opened again. Unless the
                // connection string asks for it, that is a failed connection: the
                // service tries again later and gets a session that writes.
                static const std::regex kReadonly(R"((^|\s)readonly=(?!0\b|false\b))", std::regex::icase);
                if (sqlite_api::sqlite3_db_readonly(backend->conn_, "main") == 1 &&
                    !std::regex_search(cs, kReadonly)) {
                    throw std::runtime_error("O banco de dados SQLite só pôde ser aberto para leitura.");
                }
            } catch (...) {
                sql.close();
                throw;
            }
            break;
        }
        default:
            throw std::runtime_error("Tipo de banco de dados desconhecido: " + std::to_string(s.tipoBd));
    }
}

// A round trip that needs no table: a restarted server or a dropped network
// shows here rather than in the first statement of a worker.
bool SessionAnswers(soci::session& sql, int tipoBd) {
    try {
        if (!sql.is_connected()) return false;
        SqlCommand(sql, "select 1" + Dialect::FromTipoBd(tipoBd).FromDual()).Execute();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void LogBoth(const ActivityLog& geral, std::string_view fileText, std::string_view paneText) {
    const std::string stamp = "[" + TimeStampNow();
    AppendFileLine(geral.file, stamp + std::string(fileText));
    AddPaneLine(geral.pane, stamp + std::string(paneText));
}

bool RunProbe(soci::session& sql, const std::string& logFile, const std::string& text,
              const char* errorHead) {
    try {
        return SqlCommand(sql, text).FetchFirst();
    } catch (const std::exception& e) {
        try {
            AppendFileLine(logFile, std::string(errorHead) + text + ".Erro: " + DbErrorMessage(e));
        } catch (const std::exception&) {
        }
        return false;
    }
}

struct ColumnProbe {
    const char* table;
    const char* column;
    const char* fileText;
    const char* paneText;  // nullptr: as in the file
};

// Probes 3 to 27; the texts are those the support team knows from the ERP's side.
const ColumnProbe kProbes[] = {
    {"DADOSNOTATRIBUTOS", nullptr, " ERRO] Erro na base de dados falta a tabela DADOSNOTATRIBUTOS. ",
     nullptr},
    {"DADOSITEMTRIBUTOS", nullptr, " ERRO] Erro na base de dados falta a tabela DADOSITEMTRIBUTOS. ",
     nullptr},
    {"DADOSNOTANFE", "VBCIRRF",
     " ERRO] Erro na base de dados falta a coluna VBCIRRF da tabela DADOSNOTANFE. ", nullptr},
    {"DADOSNOTANFE", "VIRRF", " ERRO] Erro na base de dados falta a coluna VIRRF da tabela DADOSNOTANFE. ",
     nullptr},
    {"DADOSNOTANFE", "QBCMONORET",
     " ERRO] Erro na base de dados falta a coluna QBCMONORET da tabela DADOSNOTANFE. ", nullptr},
    {"DADOSNOTANFE", "LOGODANFE",
     " ERRO] Erro na base de dados falta a coluna LOGODANFE da tabela DADOSNOTANFE. ", nullptr},
    {"FILANFE", "DATAHORAENVIO",
     " ERRO] Erro na base de dados falta a coluna DATAHORAENVIO da tabela FILANFE. ", nullptr},
    {"DADOSITEMNFE", "XNEMP", " ERRO] Erro na base de dados falta a coluna XNEMP da tabela DADOSITEMNFE. ",
     nullptr},
    {"DADOSITEMNFE", "VICMSEFET",
     " ERRO] Erro na base de dados falta a coluna VICMSEFET da tabela DADOSITEMNFE. ", nullptr},
    {"DADOSITEMNFE", "PDEVOL", " ERRO] Erro na base de dados falta a coluna PDEVOL da tabela DADOSITEMNFE. ",
     nullptr},
    {"DADOSAUTORIZACAOXML", "NUMORD", " ERRO] Erro na base de dados falta a tabela DADOSAUTORIZACAOXML. ",
     nullptr},
    {"DADOSOBSERVACAO", "NUMORD", " ERRO] Erro na base de dados falta a tabela DADOSOBSERVACAO. ", nullptr},
    {"DADOSNOTANFE", "INFCPL_XML",
     " ERRO] Erro na base de dados falta coluna INFCPL_XML da tabela DADOSNOTANFE. ",
     " ERRO] Erro na base de dados falta a coluna INFCPL_XML da tabela DADOSNOTANFE. "},
    {"DADOSNOTANFE", "INDINTERMED",
     " ERRO] Erro na base de dados falta coluna INDINTERMED da tabela DADOSNOTANFE. ",
     " ERRO] Erro na base de dados falta a coluna INDINTERMED da tabela DADOSNOTANFE. "},
    {"DADOSPAGAMENTONFE", "XPAG",
     " ERRO] Erro na base de dados falta coluna XPAG da tabela DADOSPAGAMENTONFE. ",
     " ERRO] Erro na base de dados falta a coluna XPAG da tabela DADOSPAGAMENTONFE. "},
    {"DADOSPAGAMENTONFE", "DPAG",
     " ERRO] Erro na base de dados falta coluna DPAG da tabela DADOSPAGAMENTONFE. ",
     " ERRO] Erro na base de dados falta a coluna DPAG da tabela DADOSPAGAMENTONFE. "},
    {"DADOSPAGAMENTONFE", "IDTERMPAG",
     " ERRO] Erro na base de dados falta coluna IDTERMPAG da tabela DADOSPAGAMENTONFE. ",
     " ERRO] Erro na base de dados falta a coluna IDTERMPAG da tabela DADOSPAGAMENTONFE. "},
    {"DADOSPAGAMENTONFE", "CNPJRECEB",
     " ERRO] Erro na base de dados falta coluna CNPJRECEB da tabela DADOSPAGAMENTONFE. ",
     " ERRO] Erro na base de dados falta a coluna CNPJRECEB da tabela DADOSPAGAMENTONFE. "},
    {"DADOSITEMNFE", "INDDEDUZDESON",
     " ERRO] Erro na base de dados falta coluna INDDEDUZDESON da tabela DADOSITEMNFE. ",
     " ERRO] Erro na base de dados falta a coluna INDDEDUZDESON da tabela DADOSITEMNFE. "},
    {"REFERENCIANFCOMPLEMENTAR", "CHAVEDEACESSONFE",
     " ERRO] Erro na base de dados falta coluna CHAVEDEACESSONFE da tabela REFERENCIANFCOMPLEMENTAR. ",
     " ERRO] Erro na base de dados falta a coluna CHAVEDEACESSONFE da tabela REFERENCIANFCOMPLEMENTAR. "},
    {"DADOSCOBRANCANFE", "BLOQUEIAIMPFATDUP",
     " ERRO] Erro na base de dados falta coluna BLOQUEIAIMPFATDUP da tabela DADOSCOBRANCANFE. ",
     " ERRO] Erro na base de dados falta a coluna BLOQUEIAIMPFATDUP da tabela DADOSCOBRANCANFE. "},
    {"DADOSNOTANFE", "NFSIMPLESFATURAMENTO",
     " ERRO] Erro na base de dados falta coluna NFSIMPLESFATURAMENTO da tabela DADOSNOTANFE. ",
     " ERRO] Erro na base de dados falta a coluna NFSIMPLESFATURAMENTO da tabela DADOSNOTANFE. "},
    {"DADOSNOTANFE", "VRETPIS",
     " ERRO] Erro na base de dados falta a coluna VRETPIS da tabela DADOSNOTANFE. ", nullptr},
    {"DADOSNOTANFE", "VRETCOFINS",
     " ERRO] Erro na base de dados falta a coluna VRETCOFINS da tabela DADOSNOTANFE. ", nullptr},
    {"DADOSNOTANFE", "VRETCSLL",
     " ERRO] Erro na base de dados falta a coluna VRETCSLL da tabela DADOSNOTANFE. ", nullptr},
};

// Runs the probes; false when one failed. Probes 1 and 2 stop at the first failure.
bool RunSchemaProbes(soci::session& sql, const Dialect& dialect, const ActivityLog& geral,
                     const std::filesystem::path& programFolder) {
    if (!ProbeFunction(sql, dialect, geral.file, "FVALIDAREGIMEESPECIAL")) {
        const char* text = " ERRO] Erro na base de dados falta a function fValidaRegimeEspecial. ";
        LogBoth(geral, text, text);
        return false;
    }
    if (!ProbeFunction(sql, dialect, geral.file, "FVALIDADEVOLUCAODEVENDA")) {
        const char* text = " ERRO] Erro na base de dados falta a function fValidaDevolucaoDeVenda. ";
        LogBoth(geral, text, text);
        return false;
    }
    bool ok = true;
    for (const ColumnProbe& p : kProbes) {
        const bool passed = p.column ? ProbeColumn(sql, dialect, geral.file, p.table, p.column)
                                     : ProbeTable(sql, dialect, geral.file, p.table);
        if (passed) {
            schemaChecked = true;
        } else {
            LogBoth(geral, p.fileText, p.paneText ? p.paneText : p.fileText);
            ok = false;
        }
    }
    if (ProbeSchemaFile(programFolder)) {
        schemaChecked = true;
    } else {
        LogBoth(geral, " ERRO] Esquema desatualizado.", " ERRO] Esquema desatualizado. ");
        ok = false;
    }
    return ok;
}

}  // namespace

std::string BuildConnectString(const DbSettings& s) {
    if (!s.connectionString.empty()) return s.connectionString;
    std::string cs;
    switch (s.tipoBd) {
        case 0:
            cs = "DRIVER={" + (s.driver.empty() ? std::string("FreeTDS") : s.driver) +
                 "};SERVER=" + OdbcValue(s.hostBd);
            if (!s.porta.empty()) cs += ";PORT=" + OdbcValue(s.porta);
            cs += ";DATABASE=" + OdbcValue(s.nomeBd) + ";UID=" + OdbcValue(s.usuarioBd) +
                  ";PWD=" + OdbcValue(s.senhaBd) + ";";
            break;
        case 1:
            cs = "DRIVER={" + (s.driver.empty() ? std::string("Oracle") : s.driver) +
                 "};DBQ=" + OdbcValue(s.nomeBd) + ";UID=" + OdbcValue(s.usuarioBd) +
                 ";PWD=" + OdbcValue(s.senhaBd) + ";";
            break;
        case 2:
            if (!s.hostBd.empty()) cs += "host=" + LibpqValue(s.hostBd) + " ";
            if (!s.porta.empty()) cs += "port=" + LibpqValue(s.porta) + " ";
            cs += "dbname=" + LibpqValue(s.nomeBd);
            if (!s.usuarioBd.empty()) cs += " user=" + LibpqValue(s.usuarioBd);
            if (!s.senhaBd.empty()) cs += " password=" + LibpqValue(s.senhaBd);
            // SOCI 4.0 misreads a quoted value with a blank at the very end of the string.
            cs += " application_name=ZUNFe";
            break;
        // SOCI takes a text without "=" as the file name, blanks and all.
        case 3:
            cs = s.nomeBd.find('=') == std::string::npos ? s.nomeBd : "db=\"" + s.nomeBd + "\"";
            break;
        default:
            break;
    }
    return cs;
}

std::string ScrubSecrets(std::string text, const DbSettings& s) {
    auto replaceAll = [&text](const std::string& what, const std::string& with) {
        if (what.empty()) return;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + with.size()))
            text.replace(at, what.size(), with);
    };
    replaceAll(BuildConnectString(s), "[ConnectionString]");
    replaceAll(s.connectionString, "[ConnectionString]");
    replaceAll(s.senhaBd, "****");
    static const std::regex kPasswordPairs(R"(((?:PWD|PASSWORD)\s*=\s*)(\{[^}]*\}|'[^']*'|[^; ]*))",
                                           std::regex::icase);
    return std::regex_replace(text, kPasswordPairs, "$1****");
}

bool ProbeFunction(soci::session& sql, const Dialect& dialect, const std::string& logFile,
                   std::string_view name) {
    return RunProbe(sql, logFile, dialect.ProbeFunctionSql(name),
                    "Erro ao tentar consultar função no banco de dados. Script:");
}

bool ProbeTable(soci::session& sql, const Dialect& dialect, const std::string& logFile,
                std::string_view table) {
    return RunProbe(sql, logFile, dialect.ProbeTableSql(table),
                    "Erro ao tentar consultar a tabela no banco de dados. Script:");
}

bool ProbeColumn(soci::session& sql, const Dialect& dialect, const std::string& logFile,
                 std::string_view table, std::string_view column) {
    return RunProbe(sql, logFile, dialect.ProbeColumnSql(table, column),
                    "Erro ao tentar consultar coluna da tabela no banco de dados. Script:");
}

bool ProbeSchemaFile(const std::filesystem::path& programFolder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(programFolder / "Schemas" / "nfe_v4.00.xsd", ec);
}

bool SchemaChecked() {
    return schemaChecked;
}
void ResetSchemaChecked() {
    schemaChecked = false;
}

std::optional<std::string> DatabaseErrorText(const std::exception& e, const DbSettings& settings) {
    if (!dynamic_cast<const soci::soci_error*>(&e) && !dynamic_cast<const DatabaseFailure*>(&e))
        return std::nullopt;
    return ScrubSecrets(DbErrorMessage(e), settings);
}

bool ConnectDatabase(soci::session& sql, const DbSettings& settings, const ActivityLog& geral,
                     const std::filesystem::path& programFolder) {
    try {
        if (sql.get_backend() != nullptr) {
            if (SessionAnswers(sql, settings.tipoBd)) return true;
            // Opening over a session that is still there fails ("Cannot open
            // already connected session"): the dead one goes first.
            sql.close();
        }
        OpenSession(sql, settings);
        const Dialect dialect = Dialect::FromTipoBd(settings.tipoBd);
        for (const std::string& statement : dialect.SessionSetUp()) SqlCommand(sql, statement).Execute();
        if (schemaChecked) return true;
        return RunSchemaProbes(sql, dialect, geral, programFolder);
    } catch (const std::exception& e) {
        const std::string line = FormatLogLine("ERRO", "Erro ao tentar conectar na base de dados. Erro: " +
                                                           ScrubSecrets(DbErrorMessage(e), settings));
        try {
            AppendFileLine(geral.file, line);
        } catch (const std::exception&) {
        }
        AddPaneLine(geral.pane, line);
        return false;
    }
}

bool DisconnectDatabase(soci::session& sql, int /*tipoBd*/, const std::string& logFile) {
    try {
        // Also a session that no longer answers, so that the next connect opens a new one.
        if (sql.get_backend() != nullptr) sql.close();
        return true;
    } catch (const std::exception& e) {
        try {
            AppendFileLine(logFile,
                           FormatLogLine("ERRO", "Erro ao tentar desconectar o banco de dados. Erro: " +
                                                     DbErrorMessage(e)));
        } catch (const std::exception&) {
        }
        return false;
    }
}

}  // namespace zunfe
