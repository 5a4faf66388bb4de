#include "app/processing_cycle.h"

#include <exception>

#include "common/text_encoding.h"

namespace zunfe {

bool RangeRunsSharedSteps(const std::string& faixa) {
    return faixa.empty() || faixa.find('0') != std::string::npos;
}

bool ProcessingCycle::StepRuns(const CycleStep& step) const {
    switch (step.gate) {
        case StepGate::Always: return true;
        case StepGate::SharedRange: return RangeRunsSharedSteps(settings_.faixa);
        case StepGate::SharedRangeAndSmtp:
            return RangeRunsSharedSteps(settings_.faixa) && !Trim(settings_.hostSmtp).empty();
    }
    return false;
}

void ProcessingCycle::tCriarEnviarNFeTimer() {
    if (hooks_.pump) hooks_.pump();
    if (!terminouCriacaoEnvio) return;
    terminouCriacaoEnvio = false;
    if (!hooks_.connect()) {
        hooks_.connectionFailed();
        return;
    }
    try {
        for (const auto& step : steps_)
            if (StepRuns(step)) step.run();
        terminouCriacaoEnvio = true;
    } catch (const std::exception& e) {
        // The flag stays false: no further cycle runs until the program restarts.
        hooks_.disconnect();
        hooks_.cycleFailed(std::string(kMsgFalhaProcessamento) + e.what());
    } catch (...) {
        hooks_.disconnect();
        hooks_.cycleFailed(std::string(kMsgFalhaProcessamento) + "Erro desconhecido.");
    }
}

void ProcessingCycle::tMonitoramentoTimer() {
    bool automatico = hooks_.modoAutomatico ? hooks_.modoAutomatico() : settings_.modoExecucao == 1;
    if (settings_.nomeAppMonitoramento.empty() || !automatico || !terminouMonitoramento) return;
    if (hooks_.pump) hooks_.pump();
    terminouMonitoramento = false;
    if (!hooks_.connect()) return;  // the heartbeat stops for the rest of the run
    try {
        hooks_.writeHeartbeat();
        terminouMonitoramento = true;
    } catch (...) {
        hooks_.disconnect();
    }
}

}  // namespace zunfe
