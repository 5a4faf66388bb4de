#pragma once
#include <string>

namespace zunfe {

// Stored numbers of "Tipo" in [Banco de Dados]; the ERP's two servers keep 0 and 1.
enum class DbKind { SqlServer = 0, Oracle = 1, PostgreSql = 2, Sqlite = 3 };

// What the database layer needs of the settings; app/ fills it from ServiceSettings.
struct DbSettings {
    int tipoBd = 0;
    std::string hostBd{};
    std::string nomeBd{};  // database name, Oracle TNS name, or the SQLite file
    std::string usuarioBd{};
    std::string senhaBd{};
    std::string driver{};  // ODBC driver name; "FreeTDS" / "Oracle" when empty
    std::string porta{};
    std::string connectionString{};  // overrides all of the above when set
};

}  // namespace zunfe
