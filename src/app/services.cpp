#include <iostream>

#include "app/headless_runner.h"

namespace zunfe {

// The database connection and the queue workers plug in here as they are built.
HeadlessServices BuildServices(ServiceContext& context) {
    HeadlessServices services;
    AddPaneLine(context.PaneFor(Channel::Geral),
                FormatLogLine("Atenção", "Esta versão ainda não conecta ao banco de dados nem processa a fila: "
                                         "o ciclo roda sem trabalhadores."));
    services.hooks.connect = [] { return true; };
    services.hooks.disconnect = [] {};
    services.hooks.writeHeartbeat = [] {};
    return services;
}

}  // namespace zunfe
