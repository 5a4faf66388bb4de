#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <soci/soci.h>

#include "common/activity_log.h"
#include "db/db_settings.h"
#include "db/dialect.h"

namespace zunfe {

// Raised where a write the ERP must see failed and the cycle has to stop as on
// any database error (it then reconnects); errors of the client library
// (soci::soci_error) count the same.
class DatabaseFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The one-line text of an error that came from the database, with the
// connection's secrets masked; nullopt for any other error.
std::optional<std::string> DatabaseErrorText(const std::exception& e, const DbSettings& settings);

// Opens the connection when it is closed and, once per process, checks that the
// schema has every object the program needs (errors to the general log and pane).
// A session that is open but no longer answers (the server restarted, the
// network dropped it) is closed and opened again.
bool ConnectDatabase(soci::session& sql, const DbSettings& settings, const ActivityLog& geral,
                     const std::filesystem::path& programFolder);
bool DisconnectDatabase(soci::session& sql, int tipoBd, const std::string& logFile);

bool ProbeFunction(soci::session& sql, const Dialect& dialect, const std::string& logFile,
                   std::string_view name);
bool ProbeTable(soci::session& sql, const Dialect& dialect, const std::string& logFile,
                std::string_view table);
bool ProbeColumn(soci::session& sql, const Dialect& dialect, const std::string& logFile,
                 std::string_view table, std::string_view column);
bool ProbeSchemaFile(const std::filesystem::path& programFolder);

// The once-per-process flag of the schema probes.
bool SchemaChecked();
void ResetSchemaChecked();

// The connection string for the settings; it may hold the password, so it never
// goes into a log line or an error text (see ScrubSecrets).
std::string BuildConnectString(const DbSettings& settings);
// The text with the password and the connection strings of the settings masked.
std::string ScrubSecrets(std::string text, const DbSettings& settings);

}  // namespace zunfe
