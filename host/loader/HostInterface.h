// The host interface the host hands to every plug-in at Initialize. Its five
// calls answer as a host without persistent storage would, count what the
// plug-ins ask, and check every argument a plug-in could pass: null pointers,
// a null host reference, objects of the wrong type.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <cstdint>

namespace halhost {

// How often the plug-ins called each of the five operations.
struct HostRequestCounts {
    uint64_t propertiesChanged = 0;
    uint64_t copyFromStorage = 0;
    uint64_t writeToStorage = 0;
    uint64_t deleteFromStorage = 0;
    uint64_t requestDeviceConfigurationChange = 0;
};

// The one host interface of this process, shared by all plug-ins.
AudioServerPlugInHostRef hostInterface();

HostRequestCounts hostRequestCounts();

}  // namespace halhost
