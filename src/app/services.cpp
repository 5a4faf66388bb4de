#include <algorithm>
#include <memory>

#include <soci/soci.h>

#include "app/engine_setup.h"
#include "app/headless_runner.h"
#include "db/connection.h"
#include "db/record_operations.h"

namespace zunfe {

DbSettings ToDbSettings(const ServiceSettings& s) {
    DbSettings db;
    db.tipoBd = s.tipoBd;
    db.hostBd = s.hostBd;
    db.nomeBd = s.nomeBd;
    db.usuarioBd = s.usuarioBd;
    db.senhaBd = s.senhaBd;
    db.driver = s.driverBd;
    db.porta = s.portaBd;
    db.connectionString = s.connectionString;
    return db;
}

namespace {

// The one connection of the process, shared by the cycle and the heartbeat,
// and the one engine with its DANFE report.
struct DatabaseLink {
    soci::session sql;
    DbSettings settings;
    TZuNFe engine;
    TZuNFeDANFeRL danfe;
};

}  // namespace

// The queue workers plug in here as they are built.
HeadlessServices BuildServices(ServiceContext& context) {
    HeadlessServices services;
    auto link = std::make_shared<DatabaseLink>();
    link->settings = ToDbSettings(context.settings);
    ConfigureEngine(link->engine, link->danfe, context.settings, context.paths.folder);

    ActivityLog geral = context.Log(Channel::Geral);
    std::filesystem::path folder = context.paths.folder;
    services.hooks.connect = [link, geral, folder] {
        return ConnectDatabase(link->sql, link->settings, geral, folder);
    };
    services.hooks.disconnect = [link, file = geral.file] {
        DisconnectDatabase(link->sql, link->settings.tipoBd, file);
    };
    services.hooks.writeHeartbeat = [] {};
    services.queueCounts = [link] {
        std::vector<std::pair<std::string, long long>> counts;
        soci::rowset<soci::row> rows = link->sql.prepare
                                       << "select situacaonfe, count(*) from filanfe group by situacaonfe";
        // Each back-end reports the count (and SQLite even the state) in a type of its own.
        auto text = [](const soci::row& row, std::size_t i) -> std::string {
            if (row.get_indicator(i) == soci::i_null) return {};
            switch (row.get_properties(i).get_data_type()) {
                case soci::dt_integer: return std::to_string(row.get<int>(i));
                case soci::dt_long_long: return std::to_string(row.get<long long>(i));
                case soci::dt_unsigned_long_long: return std::to_string(row.get<unsigned long long>(i));
                case soci::dt_double: return std::to_string(static_cast<long long>(row.get<double>(i)));
                default: return row.get<std::string>(i);
            }
        };
        for (const soci::row& row : rows) {
            const std::string count = text(row, 1);
            counts.emplace_back(text(row, 0), count.empty() ? 0 : std::stoll(count));
        }
        std::sort(counts.begin(), counts.end());
        return counts;
    };
    AddPaneLine(geral.pane, FormatLogLine("Atenção", "Esta versão conecta ao banco de dados e confere o esquema, "
                                                     "mas ainda não processa a fila: o ciclo roda sem trabalhadores."));
    return services;
}

}  // namespace zunfe
