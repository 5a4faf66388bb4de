#pragma once
// Command line of zunfe-sefaz-sim.
#include <string>
#include <vector>

#include "sim/sim_server.h"

namespace zunfe::sim {

struct SimOptions {
    SimConfig config;
    int port = -1;
    bool help = false;
    bool printEndpoints = false;
};

// Throws std::invalid_argument with the reason on a bad command line.
SimOptions ParseOptions(const std::vector<std::string>& args, const std::filesystem::path& exeDir);

std::string HelpText();

// The endpoint table (same sections and keys as the program's own) that sends
// every NF-e service of the state, of its contingency authorizers and of the
// national environment to the simulator on this port.
std::string EndpointOverrideIni(int port, const std::string& uf);

}  // namespace zunfe::sim
