// zunfe-sefaz-sim: the SEFAZ stand-in for offline tests and demos.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "sim/sim_options.h"
#include "sim/sim_server.h"

namespace {

// Read by the stopper thread, set only while the server object is alive.
zunfe::sim::SimServer* g_server = nullptr;
// A self-pipe: the handler writes one byte, and the stopper thread blocks reading it.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    // write is the only call made in the handler. Its result is ignored because there is nothing
    // to do on failure.
    [[maybe_unused]] auto n = write(g_signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zunfe::sim;
    SimOptions opts;
    try {
        const auto exeDir = std::filesystem::canonical("/proc/self/exe").parent_path();
        opts = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), exeDir);
    } catch (const std::exception& e) {
        std::cerr << "zunfe-sefaz-sim: " << e.what() << "\n(--help mostra o uso)\n";
        // Exit code 2 is for bad options, 1 for run failures.
        return 2;
    }
    if (opts.help) {
        std::cout << HelpText();
        return 0;
    }
    if (opts.printEndpoints) {
        // Prints the endpoint override for this port and UF and exits without serving.
        std::cout << EndpointOverrideIni(opts.port, opts.config.sefaz.uf);
        return 0;
    }
    try {
        SimServer server(opts.config);
        g_server = &server;
        // SIGTERM and SIGINT stop the server from a thread of its own: Stop
        // is not safe inside a signal handler.
        if (pipe(g_signalPipe) != 0) throw std::runtime_error("pipe falhou");
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
        // Keeps a write to a closed client connection from killing the process.
        std::signal(SIGPIPE, SIG_IGN);
        std::thread stopper([] {
            char c;
            if (read(g_signalPipe[0], &c, 1) == 1 && g_server) g_server->Stop();
        });
        // Blocks until the server stops or fails to listen. The callback announces the port once
        // listening.
        const bool ok = server.Run(opts.port, [&](int port) {
            std::cout << "zunfe-sefaz-sim: ouvindo em https://127.0.0.1:" << port << " (UF "
                      << opts.config.sefaz.uf << ", ambiente " << opts.config.sefaz.ambiente << ")"
                      << std::endl;
        });
        // If a signal already woke the stopper, this extra byte stays unread in the pipe.
        OnSignal(0);  // releases the stopper thread when the server ended by itself
        stopper.join();
        // Cleared before the server is destroyed at the end of the try block.
        g_server = nullptr;
        if (!ok) {
            std::cerr << "zunfe-sefaz-sim: não foi possível ouvir em 127.0.0.1:" << opts.port << "\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "zunfe-sefaz-sim: " << e.what() << "\n";
        return 1;
    }
}
