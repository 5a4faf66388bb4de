#include "app/processing_cycle.h"

#include <algorithm>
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

std::chrono::milliseconds RetryInterval(int databaseFailures, std::chrono::milliseconds interval,
                                        std::chrono::milliseconds longest) {
    if (databaseFailures <= 0 || interval >= longest) return interval;
    std::chrono::milliseconds wait = interval;
    for (int i = 1; i < databaseFailures && wait < longest; ++i) wait *= 2;
    return std::min(wait, longest);
}

bool ProcessingCycle::Connect() {
    const bool away = databaseFailures_ > 0;
    const bool connected = away && hooks_.reconnect ? hooks_.reconnect() : hooks_.connect();
    if (connected) connectedOnce_ = true;
    return connected;
}

void ProcessingCycle::DatabaseFailed(const std::string& line) {
    if (databaseFailures_++ == 0 && hooks_.databaseLost) hooks_.databaseLost(line);
    terminouCriacaoEnvio = true;
}

void ProcessingCycle::tCriarEnviarNFeTimer() {
    if (hooks_.pump) hooks_.pump();
    if (!terminouCriacaoEnvio) return;
    terminouCriacaoEnvio = false;
    if (!Connect()) {
        // Only a database that cannot be reached at the very first connection
        // of the run ends it: the settings or the server are wrong, and the
        // process's exit shows it to its supervisor.
        if (!hooks_.rideOutDatabaseFailures || !connectedOnce_) {
            hooks_.connectionFailed();
            return;
        }
        hooks_.disconnect();
        DatabaseFailed(kMsgBancoSemConexao);
        return;
    }
    try {
        for (const auto& step : steps_)
            if (StepRuns(step)) step.run();
    } catch (const std::exception& e) {
        hooks_.disconnect();
        std::optional<std::string> database;
        if (hooks_.rideOutDatabaseFailures && hooks_.databaseError) database = hooks_.databaseError(e);
        if (database) {
            DatabaseFailed(kMsgBancoFalhou + *database);
            return;
        }
        // The flag stays false: no further cycle runs until the program restarts.
        hooks_.cycleFailed(std::string(kMsgFalhaProcessamento) + e.what());
        return;
    } catch (...) {
        hooks_.disconnect();
        hooks_.cycleFailed(std::string(kMsgFalhaProcessamento) + "Erro desconhecido.");
        return;
    }
    terminouCriacaoEnvio = true;
    if (databaseFailures_ > 0) {
        databaseFailures_ = 0;
        if (hooks_.databaseBack) hooks_.databaseBack(kMsgBancoVoltou);
    }
}

void ProcessingCycle::tMonitoramentoTimer() {
    bool automatico = hooks_.modoAutomatico ? hooks_.modoAutomatico() : settings_.modoExecucao == 1;
    if (settings_.nomeAppMonitoramento.empty() || !automatico || !terminouMonitoramento) return;
    if (hooks_.pump) hooks_.pump();
    terminouMonitoramento = false;
    // A beat that fails is silent and tried again at the next tick, so that the
    // outside monitor sees the beats come back with the database.
    if (Connect()) {
        try {
            hooks_.writeHeartbeat();
        } catch (...) {
            hooks_.disconnect();
        }
    }
    terminouMonitoramento = true;
}

}  // namespace zunfe
