// The Mac's build: the virtual clock moves the stand-in host clock, which a
// Mac does not have, so there is no virtual engine; halhost refuses
// --clock virtual before it gets here.
#include <stdexcept>

#include "io/IOEngine.h"

namespace halhost {

std::unique_ptr<VirtualTimeEngine> makeVirtualTimeEngine(AudioServerPlugInDriverRef, BufferSizes) {
    throw std::runtime_error("the virtual clock needs the stand-in host clock, which macOS does not have");
}

double largestVirtualStartAtSample(double, uint64_t) { return 0; }

}  // namespace halhost
