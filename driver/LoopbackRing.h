// What the device clock needs of the ring: its reset when IO begins from idle.
#pragma once

namespace qv {

// Clears every frame of LoopbackRing and sets ringWriteEnd to 0. Only while
// no IO run is open on either device (StartIO, under stateMutex): the clearing
// is a plain memset and must not meet a running DoIOOperation.
void resetLoopbackRing();

}  // namespace qv
