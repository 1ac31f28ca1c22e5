// Which devices the audio server publishes now, by UID, asked afresh on
// every call.
#pragma once

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace SystemServices {

// Where a system without an audio server learns what the HAL folder's
// plug-ins publish: a program that loads them as the audio server does and
// prints the UIDs of their devices (qv-published-devices).
struct PublicationProbe {
    std::filesystem::path program;
    std::filesystem::path halDirectory;
    // How long one run may take before it is ended and counts as publishing
    // nothing.
    std::chrono::milliseconds limit;
};

// The UIDs among `uids` whose devices the audio server publishes. On the Mac
// through the client API (kAudioHardwarePropertyTranslateUIDToDevice, and
// kAudioHardwarePropertyDeviceForUID, which finds hidden devices too); the
// probe is not used there. Elsewhere from a fresh run of the probe: never
// from plug-ins this process loaded. A probe that cannot run, fails or takes
// too long publishes nothing.
std::set<std::string> publishedDeviceUIDs(const std::vector<std::string>& uids, const PublicationProbe& probe);

}  // namespace SystemServices
