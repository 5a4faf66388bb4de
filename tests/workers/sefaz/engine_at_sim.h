#pragma once
// The engine as the service sets it up from its settings, pointed at the
// simulator through an endpoint override (`servicosIni`), with files under one folder.
#include <chrono>
#include <filesystem>

#include "app/engine_setup.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"

namespace zunfe::test {

inline void ConfigureEngineAtSim(TZuNFe& engine, TZuNFeDANFeRL& danfe, const std::string& servicosIni,
                                 const TempDir& pasta, const std::filesystem::path& schemas) {
    WriteFile(pasta / "servicos.ini", servicosIni);
    std::filesystem::create_directory_symlink(schemas, pasta / "Schemas");
    const auto& pki = SharedTestPki();
    ServiceSettings s;
    s.caminhoCert = pki.companyPfx.string();
    s.senhaCert = pki.pfxPassword;
    s.SSLLib = 1;
    s.CryptLib = 1;
    s.HttpLib = 3;
    s.XmlSignLib = 4;
    s.SSLType = 5;
    s.ufWs = "SP";
    s.ambienteWs = 2;
    s.caBundle = pki.caCert.string();
    s.iniServicos = (pasta / "servicos.ini").string();
    s.localArquivo = (pasta / "ws").string();
    s.localNfe = (pasta / "nfe").string();
    s.localCan = (pasta / "eventos").string();
    s.pastaMensal = true;
    ConfigureEngine(engine, danfe, s, pasta.path());
    engine.Contexto().Esperar = [](std::chrono::milliseconds) {};
}

}  // namespace zunfe::test
