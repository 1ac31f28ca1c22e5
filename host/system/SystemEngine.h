// An IO engine whose devices are the system's: each started device gets an
// IOProc (AudioDeviceCreateIOProcID, AudioDeviceStart), and each call of it
// is handed to the device's client as the same IOCycle the host's own engines
// give, so the loop, its checks and its report are shared.
//
// The system runs the devices and calls the IOProcs on its own threads; the
// engine sees neither the plug-in's calls nor its errors, only the time
// stamps and buffers each IOProc gets.
#pragma once

#include <memory>

#include "io/IOEngine.h"

namespace halhost {

// Devices' buffer sizes are the caller's to set (setBufferFrames) before
// they start.
std::unique_ptr<IOEngine> makeSystemEngine();

}  // namespace halhost
