#pragma once
// A connected ERP database of either embedded kind, for the database tests.
// Header-only so that zunfe_test_support stays free of SOCI.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "common/text_encoding.h"
#include "db/connection.h"
#include "db/db_context.h"
#include "db/dialect.h"
#include "fixtures/postgres_server.h"
#include "fixtures/sqlite_erp.h"
#include "fixtures/temp_dir.h"

namespace zunfe::test {

enum class Backend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

struct ErpDatabase {
    explicit ErpDatabase(Backend backend)
        : dialect(backend == Backend::Sqlite ? DbKind::Sqlite : DbKind::PostgreSql) {
        if (backend == Backend::Sqlite) {
            sqlite = std::make_unique<SqliteErp>();
            settings.tipoBd = 3;
            settings.nomeBd = sqlite->nomeBd();
            // A sync per statement makes the tests crawl; the file is thrown away anyway.
            settings.connectionString = "db=" + sqlite->nomeBd() + " synchronous=off";
        } else {
            PostgresServer& server = PostgresServer::Shared();
            settings.tipoBd = 2;
            pgName = server.CreateErpDatabase();
            settings.connectionString = server.ConnectString(pgName);
        }
        ResetSchemaChecked();
        ActivityLog geral{nullptr, ""};
        if (!ConnectDatabase(sql, settings, geral, ZUNFE_BIN_DIR)) throw std::runtime_error("connect failed");
    }

    void Exec(const std::string& text) { sql << text; }

    // First column of the first row; nullopt for null or no row.
    std::optional<std::string> Scalar(const std::string& text) {
        std::string value;
        soci::indicator ind = soci::i_ok;
        sql << text, soci::into(value, ind);
        if (!sql.got_data() || ind == soci::i_null) return std::nullopt;
        return value;
    }

    std::vector<std::string> Column(const std::string& text) {
        std::vector<std::string> out;
        soci::rowset<std::string> rows = (sql.prepare << text);
        for (const std::string& v : rows) out.push_back(v);
        return out;
    }

    DbContext Context() { return DbContext{sql, dialect, log.string(), "1"}; }

    // The log file's lines, back in UTF-8.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(log)) return lines;
        const std::string text = ReadFile(log);
        std::size_t start = 0;
        for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
            lines.push_back(text.substr(start, at - start));
        return lines;
    }

    std::unique_ptr<SqliteErp> sqlite;
    std::string pgName;  // the PostgreSQL database's name
    DbSettings settings;
    soci::session sql;
    Dialect dialect;
    TempDir logDir;
    std::filesystem::path log = logDir / "ZUNFeEnvio.txt";
};

}  // namespace zunfe::test
