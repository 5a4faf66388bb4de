#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"

namespace zunfe {

// Which instances run a step: every one, only the one whose range of final
// digits is empty or holds "0", or that one and only with an SMTP host.
enum class StepGate { Always, SharedRange, SharedRangeAndSmtp };

struct CycleStep {
    std::string name;
    StepGate gate = StepGate::Always;
    std::function<void()> run;
};

// What the front end (window or headless runner) lends the cycle.
struct CycleHooks {
    std::function<void()> pump;                                     // let pending events run
    std::function<bool()> connect;                                  // connect if not connected
    std::function<void()> disconnect;
    std::function<void()> connectionFailed;                         // dialog, then end the process
    std::function<void(const std::string& message)> cycleFailed;    // dialog; processing stays halted
    std::function<void()> writeHeartbeat;
    // Whether the execution-mode control shows "Automático"; without it the
    // saved mode counts.
    std::function<bool()> modoAutomatico;

    // An unattended front end (the headless service) rides out database
    // failures instead of halting: the cycle closes the session, reports the
    // failure once and connects again from the next cycle on. No one is there
    // to restart a halted process, and a process that stays alive but idle is
    // never restarted by its supervisor either.
    bool rideOutDatabaseFailures = false;
    // The one-line text of an error that came from the database; nullopt for
    // any other error (which still halts the cycle).
    std::function<std::optional<std::string>(const std::exception&)> databaseError;
    // Connects like `connect` but without a line per failed attempt; used while
    // the database is known to be away. Unset: `connect`.
    std::function<bool()> reconnect;
    std::function<void(const std::string& line)> databaseLost;  // once per outage
    std::function<void(const std::string& line)> databaseBack;
};

inline constexpr const char* kMsgFalhaConexao =
    "Fechar aplicativo não esta conseguindo conectar no banco! Verificar arquivo ZUNFeGeral.txt";
inline constexpr const char* kMsgFalhaProcessamento = "Fechar aplicativo não esta processando corretamente!";
inline constexpr const char* kMsgBancoFalhou =
    "Falha no banco de dados; o ciclo foi interrompido e o processamento continua quando a conexão "
    "voltar. Erro: ";
inline constexpr const char* kMsgBancoSemConexao =
    "Sem conexão com o banco de dados; o processamento continua quando a conexão voltar.";
inline constexpr const char* kMsgBancoVoltou =
    "Conexão com o banco de dados restabelecida; processamento retomado.";

// The wait before the next cycle: the cycle interval, and while the database
// stays away twice as long after each failed cycle, up to `longest` (never
// below the cycle interval itself).
std::chrono::milliseconds RetryInterval(int databaseFailures, std::chrono::milliseconds interval,
                                        std::chrono::milliseconds longest);

// True when the instance runs the steps that are not divided by order number.
bool RangeRunsSharedSteps(const std::string& faixa);

// The ten-second processing cycle and the fifty-second heartbeat. Both are
// called by timers of the front end; a tick that arrives while the previous
// one still runs (through the pump) returns at once.
class ProcessingCycle {
public:
    ProcessingCycle(const ServiceSettings& settings, CycleHooks hooks, std::vector<CycleStep> steps)
        : settings_(settings), hooks_(std::move(hooks)), steps_(std::move(steps)) {}

    void tCriarEnviarNFeTimer();
    void tMonitoramentoTimer();

    bool terminouCriacaoEnvio = true;
    bool terminouMonitoramento = true;

    // Cycles in a row that failed on the database (0 once one completes).
    int databaseFailures() const { return databaseFailures_; }

  private:
    bool StepRuns(const CycleStep& step) const;
    bool Connect();
    void DatabaseFailed(const std::string& line);

    const ServiceSettings& settings_;
    CycleHooks hooks_;
    std::vector<CycleStep> steps_;
    int databaseFailures_ = 0;
    bool connectedOnce_ = false;  // the first connection of the run is still to come
};

}  // namespace zunfe
