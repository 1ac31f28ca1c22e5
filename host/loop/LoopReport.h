// The few lines a user reads after a loop: what went in, what came out,
// where it lay, whether it is the same, and how fast it ran.
#pragma once

#include <iosfwd>

#include "loop/LoopRun.h"

namespace halhost {

void printLoopReport(std::ostream& out, const LoopResult& result);

}  // namespace halhost
