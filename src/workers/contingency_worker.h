#pragma once
// Contingency emission: the EPEC/DPEC and FS-DA issue of a note the send worker
// hands over, and the worker that transmits those notes once their branch is
// back to normal.
#include "workers/queue_workers.h"

namespace zunfe {

// Registers the note in EPEC (mode 37499) or DPEC (33964); lines in "Novas NFes",
// errors in the Dpec file.
void EnviarEPEC(const WorkerEnv& env, int modo, const QueueRow& row);
// Writes the note's XML for the security form; lines in "Novas NFes", errors in the Fsda file.
void EnviarFSDA(const WorkerEnv& env, const QueueRow& row);
// The queue rows in "5" (and "Z" left by an interrupted cycle): transmitted, or
// queried when already authorized, in normal mode; closed "H"/T12 while their
// branch is still in contingency. A failing selection propagates.
void ProcessarContingencia(const WorkerEnv& env);

}  // namespace zunfe
