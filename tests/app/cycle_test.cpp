#include <gtest/gtest.h>

#include <stdexcept>

#include "app/processing_cycle.h"

namespace zunfe {
namespace {

// Records what the cycle asked of its front end.
struct Recorder {
    std::vector<std::string> calls;
    bool connectOk = true;
    bool heartbeatThrows = false;

    CycleHooks Hooks(std::function<void()> pump = {}) {
        CycleHooks h;
        h.pump = std::move(pump);
        h.connect = [this] {
            calls.push_back("connect");
            return connectOk;
        };
        h.disconnect = [this] { calls.push_back("disconnect"); };
        h.connectionFailed = [this] { calls.push_back("connectionFailed"); };
        h.cycleFailed = [this](const std::string& m) { calls.push_back("dialog:" + m); };
        h.writeHeartbeat = [this] {
            calls.push_back("heartbeat");
            if (heartbeatThrows) throw std::runtime_error("falha");
        };
        return h;
    }
    CycleStep Step(const std::string& name, StepGate gate) {
        return {name, gate, [this, name] { calls.push_back(name); }};
    }
    std::vector<CycleStep> AllSteps() {
        return {Step("envio", StepGate::Always),          Step("cancelamento", StepGate::Always),
                Step("inutilizacao", StepGate::Always),   Step("contingencia", StepGate::Always),
                Step("cartaCorrecao", StepGate::SharedRange), Step("ajuste", StepGate::SharedRange),
                Step("status", StepGate::SharedRange),    Step("email", StepGate::SharedRangeAndSmtp),
                Step("emailCarta", StepGate::SharedRangeAndSmtp)};
    }
};

TEST(ProcessingCycle, RunsTheStepsTheRangeAndSmtpHostAllow) {
    struct Case {
        std::string faixa, hostSmtp;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> always = {"connect", "envio", "cancelamento", "inutilizacao", "contingencia"};
    auto with = [&](std::vector<std::string> more) {
        auto v = always;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const Case cases[] = {
        {"1,3,5", "smtp.exemplo", always},
        {"0,2", "   ", with({"cartaCorrecao", "ajuste", "status"})},
        {"", "smtp.exemplo", with({"cartaCorrecao", "ajuste", "status", "email", "emailCarta"})},
        {"2,0", "smtp.exemplo", with({"cartaCorrecao", "ajuste", "status", "email", "emailCarta"})},
    };
    for (const auto& c : cases) {
        ServiceSettings s;
        s.faixa = c.faixa;
        s.hostSmtp = c.hostSmtp;
        Recorder r;
        ProcessingCycle cycle(s, r.Hooks(), r.AllSteps());
        cycle.tCriarEnviarNFeTimer();
        EXPECT_EQ(r.calls, c.expected) << "faixa=" << c.faixa << " host='" << c.hostSmtp << "'";
        EXPECT_TRUE(cycle.terminouCriacaoEnvio);
    }
}

TEST(ProcessingCycle, NestedTicksDoNothing) {
    ServiceSettings s;
    Recorder r;
    ProcessingCycle* self = nullptr;
    int nested = 0;
    std::vector<CycleStep> steps = {{"envio", StepGate::Always, [&] {
                                         r.calls.push_back("envio");
                                         // Two timer events dispatched while the worker lets the loop run.
                                         self->tCriarEnviarNFeTimer();
                                         self->tCriarEnviarNFeTimer();
                                         ++nested;
                                     }}};
    ProcessingCycle cycle(s, r.Hooks(), steps);
    self = &cycle;
    cycle.tCriarEnviarNFeTimer();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect", "envio"}));
    cycle.tCriarEnviarNFeTimer();  // the next tick after the cycle runs normally
    EXPECT_EQ(nested, 2);
}

TEST(ProcessingCycle, AnEscapingExceptionHaltsCyclesButNotTheHeartbeat) {
    ServiceSettings s;
    s.nomeAppMonitoramento = "zunfe-01";
    s.modoExecucao = 1;
    Recorder r;
    std::vector<CycleStep> steps = {{"envio", StepGate::Always, [] { throw std::runtime_error("tabela sumiu"); }},
                                    r.Step("cancelamento", StepGate::Always)};
    ProcessingCycle cycle(s, r.Hooks(), steps);
    cycle.tCriarEnviarNFeTimer();
    EXPECT_EQ(r.calls, (std::vector<std::string>{
                           "connect", "disconnect",
                           "dialog:Fechar aplicativo não esta processando corretamente!tabela sumiu"}));
    EXPECT_FALSE(cycle.terminouCriacaoEnvio);
    r.calls.clear();
    cycle.tCriarEnviarNFeTimer();
    cycle.tCriarEnviarNFeTimer();
    EXPECT_TRUE(r.calls.empty());
    cycle.tMonitoramentoTimer();
    cycle.tMonitoramentoTimer();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect", "heartbeat", "connect", "heartbeat"}));
}

TEST(ProcessingCycle, FailedConnectionEndsTheProcess) {
    ServiceSettings s;
    Recorder r;
    r.connectOk = false;
    ProcessingCycle cycle(s, r.Hooks(), r.AllSteps());
    cycle.tCriarEnviarNFeTimer();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect", "connectionFailed"}));
    EXPECT_FALSE(cycle.terminouCriacaoEnvio);
}

TEST(Heartbeat, RunsOnlyWithANameInAutomaticModeAndStopsOnFailure) {
    ServiceSettings s;
    s.modoExecucao = 1;
    Recorder r;
    ProcessingCycle noName(s, r.Hooks(), {});
    noName.tMonitoramentoTimer();
    EXPECT_TRUE(r.calls.empty());

    s.nomeAppMonitoramento = "zunfe-01";
    s.modoExecucao = 0;
    ProcessingCycle manual(s, r.Hooks(), {});
    manual.tMonitoramentoTimer();
    EXPECT_TRUE(r.calls.empty());

    s.modoExecucao = 1;
    r.heartbeatThrows = true;
    ProcessingCycle failing(s, r.Hooks(), {});
    failing.tMonitoramentoTimer();
    failing.tMonitoramentoTimer();  // stopped for the rest of the run
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect", "heartbeat", "disconnect"}));
    EXPECT_FALSE(failing.terminouMonitoramento);

    r.calls.clear();
    r.heartbeatThrows = false;
    r.connectOk = false;
    ProcessingCycle noConnection(s, r.Hooks(), {});
    noConnection.tMonitoramentoTimer();
    noConnection.tMonitoramentoTimer();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect"}));
}

}  // namespace
}  // namespace zunfe
