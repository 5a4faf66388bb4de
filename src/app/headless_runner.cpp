/*
 * Runs the service without a window: loads the settings, validates, re-saves and reloads them,
 * trims the log files, reports the start-up warnings, builds the services through the factory,
 * then drives one ProcessingCycle from a single-threaded loop. Each channel writes to stdout
 * through a StdoutPane, and dialogs and errors also go to stderr and the general log file. The
 * loop ends on SIGTERM or SIGINT, on a failed first connection, or after the requested number of
 * cycles. The signal handler only sets a flag, which the loop reads at least every 500 ms.
 */
#include "app/headless_runner.h"

#include <signal.h>
#include <time.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "app/engine_setup.h"
#include "app/secret_box.h"
#include "common/activity_log.h"
#include "nfe/nfe_time_zone.h"

namespace zunfe {

namespace {

// Written only by the signal handler; read by the loop and by ServiceStopRequested.
volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal cuts the sleep short
    // Installed only once the cycle exists, so a signal during start-up still has its default
    // action and ends the process.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// A dialog of the desktop program: a line in the general log and on stderr.
void ShowDialog(const ServiceContext& ctx, const std::string& message) {
    // Order is stderr, pane, then file; a file that cannot be written is reported on stderr and
    // does not stop the caller.
    std::string line = FormatLogLine("ERRO", message);
    std::cerr << LogLineText(line) << std::endl;
    AddPaneLine(ctx.PaneFor(Channel::Geral), line);
    try {
        AppendFileLine(ctx.logs.arqLogGeral, line);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

// A failed fatal check: the message alone in the general log file.
int FatalSettings(const ServiceContext& ctx, const std::string& message) {
    // Unlike ShowDialog, no log prefix and no pane line; the constant 1 is what callers return as
    // the exit code.
    std::cerr << LogLineText(message) << std::endl;
    try {
        AppendFileLine(ctx.logs.arqLogGeral, message);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    return 1;
}

void SleepFor(std::chrono::milliseconds span) {
    // For 1500 ms: 1 second and 500 * 1000000 nanoseconds. An interrupted sleep returns early and
    // the rest is dropped, since the loop checks again anyway.
    timespec ts{static_cast<time_t>(span.count() / 1000), static_cast<long>(span.count() % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

bool ServiceStopRequested() {
    return stopRequested != 0;
}

void StdoutPane::Append(std::string_view line) {
    // count_ is atomic, so LineCount reads it without the output lock.
    ++count_;
    std::string text = channel_ + ": ";
    text += line;
    text += '\n';
    // One write per line under one lock for all channels: lines of notes in
    // flight never mix.
    static std::mutex out;
    std::lock_guard lock(out);
    std::cout << text << std::flush;
}

int RunHeadless(const std::string& executable, const HeadlessOptions& options,
                const ServicesFactory& factory) {
    ServiceContext ctx;
    ctx.paths = options.configFile.empty() ? AppPaths::BesideExecutable(std::filesystem::absolute(executable))
                                           : AppPaths::BesideConfig(options.configFile);
    ctx.logs = LogFileNames::FromBase(ctx.paths.logBase);
    // PaneFor indexes this vector by channel value, so the panes are pushed in enum order, one per
    // channel.
    for (int c = 0; c <= static_cast<int>(Channel::CartaCorrecao); ++c)
        ctx.panes.push_back(std::make_unique<StdoutPane>(ChannelName(static_cast<Channel>(c))));

    try {
        if (auto error = LoadSettings(ctx.paths.arqIni, ctx.settings))
            return FatalSettings(ctx, error->message);

        // Start: validate and re-save the settings, then load them again.
        for (const auto& warning : ValidateSettingsForSave(ctx.settings)) ShowDialog(ctx, warning);
        // Any save failure other than a key error is only shown; the reload below then reads the
        // file as it stands.
        try {
            SaveSettings(ctx.paths.arqIni, ctx.settings);
        } catch (const SettingsKeyError& e) {
            // Without a key the old passwords would stay in their readable form for ever.
            return FatalSettings(ctx, e.what());
        } catch (const std::exception& e) {
            ShowDialog(ctx, std::string("Não foi possível salvar as configurações: ") + e.what());
        }
        // ctx.settings is replaced only after the reload succeeds.
        ServiceSettings reloaded = ctx.settings;
        if (auto error = LoadSettings(ctx.paths.arqIni, reloaded)) return FatalSettings(ctx, error->message);
        ctx.settings = reloaded;

        Pane* geral = ctx.PaneFor(Channel::Geral);
        for (const auto* file : {&ctx.logs.arqLogGeral, &ctx.logs.arqLogCancelamento,
                                 &ctx.logs.arqLogInutilizacao, &ctx.logs.arqLogEmail, &ctx.logs.arqLogEnvio,
                                 &ctx.logs.arqLogContingencia, &ctx.logs.arqLogDpec, &ctx.logs.arqLogFsda})
            TrimLogFile(*file, ctx.settings.limLog, geral);
        for (const auto& warning : StartupWarnings(ctx.settings, OffsetDoSistema())) {
            const std::string line = FormatLogLine("Atenção", warning);
            AddPaneLine(geral, line);
            // Not guarded: a write failure here lands in the outer catch and ends the start with
            // code 1.
            AppendFileLine(ctx.logs.arqLogGeral, line);
        }
    } catch (const std::exception& e) {
        ShowDialog(ctx, e.what());
        return 1;
    }

    HeadlessServices services;
    try {
        services = factory(ctx);
    } catch (const std::exception& e) {
        // An engine that cannot be set up (an invalid environment) ends the start.
        LogApplicationError(ctx.Log(Channel::Geral), e.what());
        return 1;
    }
    int exitCode = 0;
    bool ended = false;
    // The runner's handlers replace those of the factory; they capture ctx, exitCode and ended by
    // reference, which live until this function returns.
    CycleHooks hooks = services.hooks;
    hooks.connectionFailed = [&] {
        ShowDialog(ctx, kMsgFalhaConexao);
        exitCode = 1;
        ended = true;
    };
    hooks.cycleFailed = [&](const std::string& message) { ShowDialog(ctx, message); };
    hooks.rideOutDatabaseFailures = true;
    hooks.databaseLost = [&](const std::string& line) { ShowDialog(ctx, line); };
    hooks.databaseBack = [&](const std::string& line) {
        const std::string text = FormatLogLine("OK", line);
        AddPaneLine(ctx.PaneFor(Channel::Geral), text);
        try {
            AppendFileLine(ctx.logs.arqLogGeral, text);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
    };
    ProcessingCycle cycle(ctx.settings, hooks, services.steps);

    InstallStopHandlers();
    AddPaneLine(ctx.PaneFor(Channel::Geral), FormatLogLine("OK", "ZUNFe iniciado sem janela."));
    using SteadyClock = std::chrono::steady_clock;
    auto now = SteadyClock::now();
    // With a cycle count the first cycle runs at once; otherwise the first waits one interval.
    auto nextCycle = options.cycles > 0 ? now : now + options.cycleInterval;
    auto nextHeartbeat = now + options.heartbeatInterval;
    // No heartbeat is scheduled without a monitoring application name.
    bool heartbeatEnabled = !ctx.settings.nomeAppMonitoramento.empty();
    int cyclesRun = 0;
    while (!stopRequested && !ended) {
        now = SteadyClock::now();
        if (now >= nextCycle) {
            cycle.tCriarEnviarNFeTimer();
            ++cyclesRun;
            // Measured from the end of the cycle; e.g. three failures, 10000 ms interval and 60000
            // ms longest give 40000 ms.
            nextCycle = SteadyClock::now() + RetryInterval(cycle.databaseFailures(), options.cycleInterval,
                                                           options.longestRetryInterval);
            if (options.cycles > 0 && cyclesRun >= options.cycles) break;
            // Back to the top, so the stop flag is seen before the heartbeat is due.
            continue;
        }
        if (heartbeatEnabled && now >= nextHeartbeat) {
            cycle.tMonitoramentoTimer();
            nextHeartbeat = SteadyClock::now() + options.heartbeatInterval;
            continue;
        }
        // Both due times lie ahead of now here, so the wait is positive; 500 ms at most keeps the
        // flag check frequent.
        auto due = heartbeatEnabled ? std::min(nextCycle, nextHeartbeat) : nextCycle;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
        SleepFor(std::min(wait, std::chrono::milliseconds(500)));
    }
    // Runs on every exit from the loop, signal, failure or cycle count alike.
    if (hooks.disconnect) hooks.disconnect();
    AddPaneLine(ctx.PaneFor(Channel::Geral), FormatLogLine("OK", "ZUNFe encerrado."));
    return exitCode;
}

}  // namespace zunfe
