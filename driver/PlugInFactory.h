// The plug-in's one exported symbol: the factory that the bundle's Info.plist
// names for the audio server plug-in type. The audio server finds it by name
// and calls it once, on the thread that loads the bundle.
#pragma once

#include "Platform.h"

extern "C" __attribute__((visibility("default"))) void* QuorviaMicrophone_Create(CFAllocatorRef allocator,
                                                                                 CFUUIDRef requestedTypeUUID);
