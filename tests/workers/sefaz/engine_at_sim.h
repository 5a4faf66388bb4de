#pragma once
// The engine as the service sets it up from its settings, pointed at the
// simulator through an endpoint override (`servicosIni`), with files under one folder.
#include <chrono>
#include <filesystem>

#include "app/engine_setup.h"
#include "fixtures/sim_settings.h"
#include "fixtures/temp_dir.h"

namespace zunfe::test {

inline void ConfigureEngineAtSim(TZuNFe& engine, TZuNFeDANFeRL& danfe, const std::string& servicosIni,
                                 const TempDir& pasta, const std::filesystem::path& schemas) {
    WriteFile(pasta / "servicos.ini", servicosIni);
    std::filesystem::create_directory_symlink(schemas, pasta / "Schemas");
    ServiceSettings s = SimulatorSettings(pasta / "servicos.ini", pasta.path());
    s.localCan = (pasta / "eventos").string();
    s.pastaMensal = true;
    ConfigureEngine(engine, danfe, s, pasta.path());
    engine.Contexto().Esperar = [](std::chrono::milliseconds) {};
}

}  // namespace zunfe::test
