#include "commands/command_handlers.h"

namespace zunfe {

// Not built yet: each raises "Comando não implementado: " + the method.
void CriarEnviarNFe(CommandContext& c) {
    NotImplemented(c);
}

}  // namespace zunfe
