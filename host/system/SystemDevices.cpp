#include "system/SystemDevices.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "PlugInFacts.h"
#include "system/SystemProperties.h"
#include "text/FourCharCode.h"

#ifndef __APPLE__
#include "system/standin/AudioSystemControl.h"
#endif

namespace halhost {

using namespace systemapi;

namespace {

// How often a wait for devices looks again.
constexpr std::chrono::milliseconds kDevicePoll{250};

bool hasStreams(AudioObjectID device, AudioObjectPropertyScope scope) {
    return !readObjects(device, kAudioDevicePropertyStreams, scope).empty();
}

}  // namespace

std::string builtMicrophoneUID() { return QV_UID_PREFIX QV_MICROPHONE_UID_SUFFIX; }
std::string builtFeedUID() { return QV_UID_PREFIX QV_FEED_UID_SUFFIX; }

std::string systemStatusText(OSStatus status) { return statusText(status); }

void useHalDirectory(const std::filesystem::path& halDirectory, bool namedByUser) {
#ifdef __APPLE__
    (void)halDirectory;
    if (namedByUser) {
        throw std::runtime_error("--hal does not apply with --system on macOS: the audio server loads its own plug-ins");
    }
#else
    (void)namedByUser;
    char reason[512] = {};
    if (QVAudioSystemLoadPlugIns(halDirectory.c_str(), reason, sizeof reason) != kAudioHardwareNoError) {
        throw std::runtime_error(reason);
    }
#endif
}

std::chrono::seconds defaultDeviceWait() {
#ifdef __APPLE__
    // The audio server takes a while to come back after an install ends it,
    // longer on a busy machine.
    return std::chrono::seconds(60);
#else
    return std::chrono::seconds(0);
#endif
}

SystemDevice describeDevice(AudioObjectID device) {
    SystemDevice described;
    described.id = device;
    described.name = readString(device, kAudioObjectPropertyName);
    described.uid = readString(device, kAudioDevicePropertyDeviceUID);
    described.input = hasStreams(device, kAudioObjectPropertyScopeInput);
    described.output = hasStreams(device, kAudioObjectPropertyScopeOutput);
    described.hidden = readUInt32(device, kAudioDevicePropertyIsHidden) != 0;
    return described;
}

std::vector<SystemDevice> systemDevices(const std::vector<std::string>& alsoUIDs) {
    std::vector<AudioObjectID> ids = readObjects(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    for (const std::string& uid : alsoUIDs) {
        const AudioObjectID device = translateUID(uid);
        if (device != kAudioObjectUnknown && std::find(ids.begin(), ids.end(), device) == ids.end()) {
            ids.push_back(device);
        }
    }
    std::vector<SystemDevice> devices;
    for (const AudioObjectID id : ids) {
        try {
            devices.push_back(describeDevice(id));
        } catch (const PropertyError& error) {
            // A device that went away between the list and its reading.
            if (error.status() != kAudioHardwareBadObjectError && error.status() != kAudioHardwareBadDeviceError) {
                throw;
            }
        }
    }
    return devices;
}

AudioObjectID deviceForUID(const std::string& uid) { return translateUID(uid); }

std::vector<AudioObjectID> waitForDevices(const std::vector<std::string>& uids, std::chrono::seconds timeout,
                                          const std::function<void()>& waiting) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool toldWaiting = false;
    while (true) {
        std::vector<AudioObjectID> found;
        std::string missing;
        for (const std::string& uid : uids) {
            AudioObjectID device = kAudioObjectUnknown;
            try {
                device = translateUID(uid);
            } catch (const PropertyError&) {
                // An audio server still starting answers errors; wait on.
            }
            if (device == kAudioObjectUnknown) missing += (missing.empty() ? "'" : ", '") + uid + "'";
            found.push_back(device);
        }
        if (missing.empty()) return found;
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("no device has the UID " + missing +
                                     (timeout.count() > 0 ? " after waiting " + std::to_string(timeout.count()) + " s"
                                                          : std::string()));
        }
        if (!toldWaiting && waiting) waiting();
        toldWaiting = true;
        std::this_thread::sleep_for(kDevicePoll);
    }
}

uint32_t setBufferFrames(AudioObjectID device, uint32_t frames) {
    const AudioValueRange range = readRange(device, kAudioDevicePropertyBufferFrameSizeRange);
    if (frames < range.mMinimum || frames > range.mMaximum) {
        throw std::runtime_error("the device takes buffers of " + std::to_string(std::llround(range.mMinimum)) +
                                 " to " + std::to_string(std::llround(range.mMaximum)) + " frames, not " +
                                 std::to_string(frames));
    }
    writeUInt32(device, kAudioDevicePropertyBufferFrameSize, frames);
    return readUInt32(device, kAudioDevicePropertyBufferFrameSize);
}

Float64 nominalSampleRate(AudioObjectID device) {
    const Float64 rate = readFloat64(device, kAudioDevicePropertyNominalSampleRate);
    if (!(rate > 0) || !std::isfinite(rate)) throw std::runtime_error("the microphone reports no sample rate");
    return rate;
}

}  // namespace halhost
