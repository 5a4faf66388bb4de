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
    AddPaneLine(geral.pane, FormatLogLine("Atenção",
                                          "Esta versão conecta ao banco de dados e confere o esquema, "
                                          "mas ainda não processa a fila: o ciclo roda sem trabalhadores."));
    return services;
}

}  // namespace zunfe
