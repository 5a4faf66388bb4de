#include "commands/command_handlers.h"

namespace zunfe {

// Not built yet: each raises "Comando não implementado: " + the method.
void CancelarNFe(CommandContext& c) {
    NotImplemented(c);
}

void InutilizarNFe(CommandContext& c) {
    NotImplemented(c);
}

void CancelarInutilizarNFe(CommandContext& c) {
    NotImplemented(c);
}

}  // namespace zunfe
