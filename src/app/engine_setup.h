#pragma once
// The engine set-up from the settings, run at start-up and after every save,
// by every program that drives the engine.
#include <filesystem>

#include "app/settings.h"
#include "engine/zunfe.h"

namespace zunfe {

// Fills the engine and its DANFE report from the settings and attaches the
// report. `pastaPrograma` holds the "Logs", "Schemas" and "MunIBGE" folders.
// Raises EZuDFeException for an environment other than 1 or 2; the steps
// after the environment are then skipped.
void ConfigureEngine(TZuNFe& engine, TZuNFeDANFeRL& danfe, const ServiceSettings& s,
                     const std::filesystem::path& pastaPrograma);

}  // namespace zunfe
