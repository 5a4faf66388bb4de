#pragma once
// The part of the engine set-up that the SEFAZ services need: certificate,
// libraries, TLS, saving of exchanged files, state, environment, waits and
// proxy, taken from the settings.
#include <filesystem>

#include "app/settings.h"
#include "dfe/dfe_ssl.h"
#include "dfe/nfe_configuracoes.h"

namespace zunfe {

// `pastaPrograma` holds the "Logs" and "Schemas" folders. Raises
// EZuDFeException for an environment other than 1 or 2, after the steps before it.
void ConfigurarServicosSefaz(const ServiceSettings& s, const std::filesystem::path& pastaPrograma,
                             TDFeSSL& ssl, TConfiguracoesNFe& conf);

}  // namespace zunfe
