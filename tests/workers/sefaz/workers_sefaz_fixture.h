#pragma once
// The send, cancellation and inutilização workers against the simulator over
// mutual TLS, on a SQLite or PostgreSQL ERP, with the engine set up from
// settings as the service sets it up.
#include <gtest/gtest.h>

#include "app/engine_setup.h"
#include "fixtures/sim_settings.h"
#include "db/erp_backend.h"  // soci puts sqlite3.h inside namespace sqlite_api
#include "db/record_operations.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/xml_check.h"
#include "workers/queue_workers.h"
using sqlite_api::sqlite3;  // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace zunfe::test {

class WorkersAtSefaz : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ClearBranchListCache();
        WriteFile(pasta / "servicos.ini", zunfe::sim::EndpointOverrideIni(simulador.port(), "SP"));
        std::filesystem::create_directory_symlink(sim::SchemaDir(), pasta / "Schemas");
        db = std::make_unique<ErpDatabase>(GetParam());
        ServiceSettings s = SimulatorSettings(pasta / "servicos.ini", pasta.path());
        s.localCan = (pasta / "eventos").string();
        s.localInu = (pasta / "inu").string();
        s.filial = "01";
        s.faixa = "1,3,5,7,9";  // leaves the shared steps to another instance
        ConfigureEngine(engine, danfe, s, pasta.path());
        engine.Contexto().Esperar = [](std::chrono::milliseconds) {};
        settings.filial = "01";
        settings.faixa = s.faixa;
        settings.ambienteWs = 2;
        settings.localNfe = s.localNfe;
    }

    WorkerEnv Env() {
        return WorkerEnv{engine, db->sql, db->dialect, settings, {&pane, &pane, &pane, &pane, &pane},
                         logs,   {}};
    }
    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<none>"); }

    sim::Simulator simulador;
    TempDir pasta;
    std::unique_ptr<ErpDatabase> db;
    TZuNFe engine;
    TZuNFeDANFeRL danfe;
    WorkerSettings settings;
    LogFileNames logs = LogFileNames::FromBase((pasta / "ZUNFe").string());
    MemoryPane pane;
};

}  // namespace zunfe::test
