#pragma once
#include <functional>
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
};

inline constexpr const char* kMsgFalhaConexao =
    "Fechar aplicativo não esta conseguindo conectar no banco! Verificar arquivo ZUNFeGeral.txt";
inline constexpr const char* kMsgFalhaProcessamento = "Fechar aplicativo não esta processando corretamente!";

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

private:
    bool StepRuns(const CycleStep& step) const;

    const ServiceSettings& settings_;
    CycleHooks hooks_;
    std::vector<CycleStep> steps_;
};

}  // namespace zunfe
