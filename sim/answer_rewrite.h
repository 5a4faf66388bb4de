#pragma once
// The answer-rewriting misbehaviours: the authority acted on the request, and
// the answer the client reads says something else.
#include <string>

#include "sim/sim_behaviour.h"

namespace zunfe::sim {

// `answer` (a service's answer document) as the fault rewrites it; unchanged
// for any other fault.
std::string ReescreverResposta(FaultMode fault, std::string answer);

}  // namespace zunfe::sim
