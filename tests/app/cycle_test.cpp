/*
 * Tests ProcessingCycle, which on each tCriarEnviarNFeTimer tick connects through its hooks and
 * then runs the gated steps in list order, and on each tMonitoramentoTimer tick writes a
 * heartbeat. Recorder builds the hooks and steps as lambdas that append to one shared list of
 * calls, so each test asserts on the exact ordered list. The tests cover which gates the settings
 * open, ticks nested inside a running cycle, halting on an exception that escapes, and a failed
 * first connection. They also cover riding out database failures with quiet reconnects, the retry
 * back-off, and the conditions for the heartbeat.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/processing_cycle.h"

namespace zunfe {
namespace {

// Records what the cycle asked of its front end.
struct Recorder {
    // Each hook and step appends its name here, which makes the order of calls the thing the tests
    // check.
    std::vector<std::string> calls;
    // Returned by both connect and reconnect, so flipping it between ticks simulates the database
    // going away and coming back.
    bool connectOk = true;
    bool heartbeatThrows = false;

    // The front end of the headless service: database errors (here, those
    // whose text starts with "banco") are ridden out, every other halts.
    CycleHooks RidingOut() {
        // Starts from Hooks so connect, disconnect and the other calls are still recorded. It adds
        // a separate "reconnect" entry, which lets a test tell the first connection from the
        // retries after an outage.
        CycleHooks h = Hooks();
        h.rideOutDatabaseFailures = true;
        h.reconnect = [this] {
            calls.push_back("reconnect");
            return connectOk;
        };
        // rfind at position 0 is a prefix test. Returning nullopt marks the exception as not
        // coming from the database, so the cycle halts as it would without ride-out.
        h.databaseError = [](const std::exception& e) -> std::optional<std::string> {
            if (std::string(e.what()).rfind("banco", 0) != 0) return std::nullopt;
            return std::string(e.what());
        };
        h.databaseLost = [this](const std::string& line) { calls.push_back("lost:" + line); };
        h.databaseBack = [this](const std::string& line) { calls.push_back("back:" + line); };
        return h;
    }

    // These hooks set no databaseError, so every exception that escapes a step halts the cycle and
    // shows the dialog.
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
    // The step's lambda captures the name by value, so it stays valid after the argument is gone.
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
    // Every expected list starts this way: the connection, then the four Always steps in list
    // order.
    const std::vector<std::string> always = {"connect", "envio", "cancelamento", "inutilizacao", "contingencia"};
    auto with = [&](std::vector<std::string> more) {
        auto v = always;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // Running the gated steps needs an empty faixa or one that contains 0, in any position. The
    // SMTP steps also need a host that is not blank: "   " counts as blank, so the second case
    // stops after status.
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
    // This step re-enters the cycle while it is still running, as timer events dispatched during
    // the work would.
    std::vector<CycleStep> steps = {{"envio", StepGate::Always, [&] {
                                         r.calls.push_back("envio");
                                         // Two timer events dispatched while the worker lets the loop run.
                                         self->tCriarEnviarNFeTimer();
                                         self->tCriarEnviarNFeTimer();
                                         ++nested;
                                     }}};
    ProcessingCycle cycle(s, r.Hooks(), steps);
    self = &cycle;
    // self must be set before the first tick, because the step dereferences it.
    cycle.tCriarEnviarNFeTimer();
    EXPECT_EQ(nested, 1);
    // A single "connect" shows that the two nested ticks returned at once without connecting or
    // running steps.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect", "envio"}));
    cycle.tCriarEnviarNFeTimer();  // the next tick after the cycle runs normally
    EXPECT_EQ(nested, 2);
}

TEST(ProcessingCycle, AnEscapingExceptionHaltsCyclesButNotTheHeartbeat) {
    ServiceSettings s;
    s.nomeAppMonitoramento = "zunfe-01";
    s.modoExecucao = 1;
    Recorder r;
    // The throwing step comes first, so "cancelamento" never runs.
    std::vector<CycleStep> steps = {{"envio", StepGate::Always, [] { throw std::runtime_error("tabela sumiu"); }},
                                    r.Step("cancelamento", StepGate::Always)};
    ProcessingCycle cycle(s, r.Hooks(), steps);
    cycle.tCriarEnviarNFeTimer();
    // The connection is closed before the dialog is shown. The dialog text is a fixed prefix
    // followed by the exception's what().
    EXPECT_EQ(r.calls, (std::vector<std::string>{
                           "connect", "disconnect",
                           "dialog:Fechar aplicativo não esta processando corretamente!tabela sumiu"}));
    EXPECT_FALSE(cycle.terminouCriacaoEnvio);
    r.calls.clear();
    // Once halted, later cycle ticks do nothing at all.
    cycle.tCriarEnviarNFeTimer();
    cycle.tCriarEnviarNFeTimer();
    EXPECT_TRUE(r.calls.empty());
    // The heartbeat is independent of the halt: each beat connects on its own.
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
    // A failed connection skips every step and reports once through connectionFailed.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect", "connectionFailed"}));
    EXPECT_FALSE(cycle.terminouCriacaoEnvio);
}

TEST(ProcessingCycle, UnattendedItRidesOutDatabaseFailuresAndReportsEachOutageOnce) {
    ServiceSettings s;
    Recorder r;
    int run = 0;
    // run indexes this list once per envio run. An empty entry means that run succeeds, and any
    // other entry is thrown as the error text.
    std::vector<std::string> errors = {"", "banco: conexão encerrada", "banco: database is locked", "",
                                       "banco: servidor reiniciado"};
    std::vector<CycleStep> steps = {{"envio", StepGate::Always, [&] {
                                         r.calls.push_back("envio");
                                         const std::string error = errors.at(run++);
                                         if (!error.empty()) throw std::runtime_error(error);
                                     }}};
    ProcessingCycle cycle(s, r.RidingOut(), steps);
    auto tick = [&] {
        r.calls.clear();
        cycle.tCriarEnviarNFeTimer();
        return r.calls;
    };
    using Calls = std::vector<std::string>;
    EXPECT_EQ(tick(), (Calls{"connect", "envio"}));
    // The first database failure disconnects and reports one "lost" line, while
    // terminouCriacaoEnvio stays true because the cycle is ridden out, not halted.
    EXPECT_EQ(tick(), (Calls{"connect", "envio", "disconnect",
                             std::string("lost:") + kMsgBancoFalhou + "banco: conexão encerrada"}));
    EXPECT_TRUE(cycle.terminouCriacaoEnvio);
    EXPECT_EQ(cycle.databaseFailures(), 1);
    // Still away: quiet attempts, no second line, whether the cycle fails in a
    // statement or at the connection.
    EXPECT_EQ(tick(), (Calls{"reconnect", "envio", "disconnect"}));
    r.connectOk = false;
    EXPECT_EQ(tick(), (Calls{"reconnect", "disconnect"}));
    // The count grows with every failed attempt, whether it was a failing statement or a failed
    // reconnect: 1, then 2, then 3.
    EXPECT_EQ(cycle.databaseFailures(), 3);
    r.connectOk = true;
    // The first successful cycle after an outage reports "back" once and resets the count to 0.
    EXPECT_EQ(tick(), (Calls{"reconnect", "envio", std::string("back:") + kMsgBancoVoltou}));
    EXPECT_EQ(cycle.databaseFailures(), 0);
    // Away between two cycles: the connection fails first, reported once.
    r.connectOk = false;
    // With the count at 0, the tick uses connect, not reconnect. A failure here reports the
    // no-connection message, not the statement one.
    EXPECT_EQ(tick(), (Calls{"connect", "disconnect", std::string("lost:") + kMsgBancoSemConexao}));
    r.connectOk = true;
    EXPECT_EQ(tick(), (Calls{"reconnect", "envio", "disconnect"}));
    // One count for the failed connection, plus one for the failed statement after the reconnect.
    EXPECT_EQ(cycle.databaseFailures(), 2);
    EXPECT_TRUE(cycle.terminouCriacaoEnvio);
}

TEST(ProcessingCycle, UnattendedOnlyTheFirstConnectionAndErrorsNotFromTheDatabaseStopIt) {
    ServiceSettings s;
    Recorder r;
    r.connectOk = false;
    // Ride-out only covers failures after a first successful connection: a failed first connection
    // still ends the process.
    ProcessingCycle neverConnected(s, r.RidingOut(), r.AllSteps());
    neverConnected.tCriarEnviarNFeTimer();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect", "connectionFailed"}));

    r.calls.clear();
    r.connectOk = true;
    std::vector<CycleStep> steps = {
        {"envio", StepGate::Always, [] { throw std::runtime_error("Faixa de numord inválida: [x]"); }}};
    ProcessingCycle cycle(s, r.RidingOut(), steps);
    cycle.tCriarEnviarNFeTimer();
    // The second tick adds nothing, because a failure that is not from the database halts the
    // cycle even in ride-out mode.
    cycle.tCriarEnviarNFeTimer();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect", "disconnect",
                                                 std::string("dialog:") + kMsgFalhaProcessamento +
                                                     "Faixa de numord inválida: [x]"}));
    EXPECT_FALSE(cycle.terminouCriacaoEnvio);
}

TEST(ProcessingCycle, RetryIntervalGrowsWhileTheDatabaseStaysAwayUpToTheLongest) {
    using std::chrono::milliseconds;
    const struct {
        int failures;
        milliseconds interval, longest, expected;
    } cases[] = {
        {0, milliseconds(10000), milliseconds(60000), milliseconds(10000)},
        {1, milliseconds(10000), milliseconds(60000), milliseconds(10000)},
        {2, milliseconds(10000), milliseconds(60000), milliseconds(20000)},
        {3, milliseconds(10000), milliseconds(60000), milliseconds(40000)},
        {4, milliseconds(10000), milliseconds(60000), milliseconds(60000)},
        {1000, milliseconds(10000), milliseconds(60000), milliseconds(60000)},
        // A cycle interval longer than the longest wait is never shortened.
        {5, milliseconds(90000), milliseconds(60000), milliseconds(90000)},
    };
    // The interval doubles from the second failure on and is capped at longest. For example, 3
    // failures give 10000·2² = 40000, and 4 give 80000, capped to 60000. An interval already above
    // longest is returned unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(RetryInterval(c.failures, c.interval, c.longest), c.expected) << c.failures;
}

TEST(Heartbeat, RunsOnlyWithANameInAutomaticModeAndComesBackAfterAFailure) {
    ServiceSettings s;
    s.modoExecucao = 1;
    Recorder r;
    // An empty monitoring name disables the heartbeat, even in mode 1.
    ProcessingCycle noName(s, r.Hooks(), {});
    noName.tMonitoramentoTimer();
    EXPECT_TRUE(r.calls.empty());

    s.nomeAppMonitoramento = "zunfe-01";
    s.modoExecucao = 0;
    // Mode 0 disables the heartbeat, even with a name.
    ProcessingCycle manual(s, r.Hooks(), {});
    manual.tMonitoramentoTimer();
    EXPECT_TRUE(r.calls.empty());

    // A failed beat is silent and the next tick beats again: the outside
    // monitor sees the beats come back with the database.
    s.modoExecucao = 1;
    r.heartbeatThrows = true;
    ProcessingCycle failing(s, r.Hooks(), {});
    // The beat that throws is followed by a disconnect, with no dialog. The next tick connects and
    // beats again.
    failing.tMonitoramentoTimer();
    r.heartbeatThrows = false;
    failing.tMonitoramentoTimer();
    EXPECT_EQ(r.calls,
              (std::vector<std::string>{"connect", "heartbeat", "disconnect", "connect", "heartbeat"}));
    EXPECT_TRUE(failing.terminouMonitoramento);

    r.calls.clear();
    r.connectOk = false;
    ProcessingCycle noConnection(s, r.Hooks(), {});
    noConnection.tMonitoramentoTimer();
    r.connectOk = true;
    noConnection.tMonitoramentoTimer();
    // A failed heartbeat connection records nothing more, with no connectionFailed, and the next
    // tick simply retries.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"connect", "connect", "heartbeat"}));
}

}  // namespace
}  // namespace zunfe
