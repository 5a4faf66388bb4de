#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include <soci/soci.h>

#include "common/activity_log.h"
#include "db/db_settings.h"
#include "db/dialect.h"

namespace zunfe {

// Opens the connection when it is closed and, once per process, checks that the
// schema has every object the program needs (errors to the general log and pane).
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
