#pragma once
// The engine set-up from the settings, run at start-up and after every save,
// by every program that drives the engine.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "engine/zunfe.h"

namespace zunfe {

// Fills the engine and its DANFE report from the settings and attaches the
// report. `pastaPrograma` holds the "Logs", "Schemas" and "MunIBGE" folders.
// Raises EZuDFeException for an environment other than 1 or 2; the steps
// after the environment are then skipped.
void ConfigureEngine(TZuNFe& engine, TZuNFeDANFeRL& danfe, const ServiceSettings& s,
                     const std::filesystem::path& pastaPrograma);

// Settings that start well and can only fail, each said once at start as one
// line naming the key to set: a signing, HTTP or crypto library of 0 (none),
// and, without TZAntigo, a machine zone (`machineOffset`, such as "+00:00")
// outside Brazil's offsets (-02:00 to -05:00), which the notes' date-times
// would carry next to the ERP's Brazilian wall-clock times.
std::vector<std::string> StartupWarnings(const ServiceSettings& s, std::string_view machineOffset);

}  // namespace zunfe
