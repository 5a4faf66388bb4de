#include "commands/command_handlers.h"

namespace zunfe {

// Not built yet: each raises "Comando não implementado: " + the method.
void ContingenciaNFe(CommandContext& c) {
    NotImplemented(c);
}

void EnviarDpecNFe(CommandContext& c) {
    NotImplemented(c);
}

void EnviarEpecNFe(CommandContext& c) {
    NotImplemented(c);
}

void CriarArquivoFsda(CommandContext& c) {
    NotImplemented(c);
}

}  // namespace zunfe
