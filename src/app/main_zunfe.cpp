/*
 * Reads the command-line flags into HeadlessOptions and starts either the window front end or the
 * headless runner, both given BuildServices as the factory. Help returns 0; a bad flag, a bad
 * interval or a missing display returns 2.
 */
#include <cstring>
#include <iostream>
#include <string>

#include "app/headless_runner.h"
#include "gui/run_window.h"

namespace {

void Usage() {
    std::cerr << "uso: zunfe [--headless] [--config ARQUIVO] [--cycles N]\n"
                 "  (sem --headless)  abre a janela de configurações e registros\n"
                 "  --headless        roda o ciclo de processamento sem janela\n"
                 "  --config ARQUIVO  arquivo de configurações (logs e pastas ficam ao lado dele)\n"
                 "  --cycles N        roda N ciclos (o primeiro de imediato) e termina\n"
                 "  --cycle-interval MS  intervalo entre ciclos em milissegundos (padrão 10000)\n";
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    zunfe::HeadlessOptions options;
    // A flag that needs a value but comes last falls to the final branch and ends with usage and
    // code 2.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--config" && i + 1 < argc) {
            options.configFile = argv[++i];
        } else if (arg == "--cycles" && i + 1 < argc) {
            // A non-number gives 0, and so does any value up to 0: the runner only counts cycles
            // when the value is above zero, so these run until a signal.
            options.cycles = std::atoi(argv[++i]);
        } else if (arg == "--cycle-interval" && i + 1 < argc) {
            const int ms = std::atoi(argv[++i]);
            // A zero, negative or non-numeric interval is refused.
            if (ms <= 0) {
                Usage();
                return 2;
            }
            options.cycleInterval = std::chrono::milliseconds(ms);
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    // The display is checked before the window is tried; headless mode needs none.
    if (!headless) {
        if (!zunfe::DisplayAvailable()) {
            std::cerr << zunfe::kMsgSemTela << '\n';
            return 2;
        }
        // The window receives the raw arguments, not the parsed options apart from the config
        // file.
        return zunfe::RunWindow(argc, argv, options.configFile, zunfe::BuildServices);
    }
    return zunfe::RunHeadless(argv[0], options, zunfe::BuildServices);
}
