#include "system/SystemDevices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
// How often a wait looks whether it was given up, or a buffer size again.
constexpr std::chrono::milliseconds kWaitStep{20};
// How long a device may take to report the buffer size it was given.
constexpr std::chrono::milliseconds kBufferChangeWait{2000};

bool hasStreams(AudioObjectID device, AudioObjectPropertyScope scope) {
    return !readObjects(device, kAudioDevicePropertyStreams, scope).empty();
}

// A device that does not have the property is one the system lists, so it
// counts as not hidden; reading it regardless would answer "unknown
// property" and end the whole listing.
bool isHidden(AudioObjectID device) {
    return hasProperty(device, kAudioDevicePropertyIsHidden) && readUInt32(device, kAudioDevicePropertyIsHidden) != 0;
}

// By UID, hidden devices included: the translation property first; where it
// finds nothing, the one the header names as the way to a hidden device.
AudioObjectID findDevice(const std::string& uid) {
    const AudioObjectID device = translateUID(uid);
    if (device != kAudioObjectUnknown) return device;
    try {
        return deviceForUIDTranslation(uid);
    } catch (const PropertyError& error) {
        // A system without it has no other way to offer.
        if (error.status() == kAudioHardwareUnknownPropertyError) return kAudioObjectUnknown;
        throw;
    }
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
    // The HAL delivers its notifications (devices that appear after the
    // audio server restarts among them) on the main run loop, which halhost
    // never runs; with NULL it keeps a thread of its own for them. Set
    // before anything else is asked of it.
    CFRunLoopRef noRunLoop = nullptr;
    const AudioObjectPropertyAddress runLoop = address(kAudioHardwarePropertyRunLoop);
    const OSStatus status =
        AudioObjectSetPropertyData(kAudioObjectSystemObject, &runLoop, 0, nullptr, sizeof noRunLoop, &noRunLoop);
    if (status != kAudioHardwareNoError) {
        throw std::runtime_error("the audio system refused a notification thread of its own (" +
                                 statusText(status) + ")");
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
    described.hidden = isHidden(device);
    return described;
}

std::vector<SystemDevice> systemDevices(const std::vector<std::string>& alsoUIDs) {
    std::vector<AudioObjectID> ids = readObjects(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    for (const std::string& uid : alsoUIDs) {
        const AudioObjectID device = findDevice(uid);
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

AudioObjectID deviceForUID(const std::string& uid) { return findDevice(uid); }

std::vector<AudioObjectID> waitForDevices(const std::vector<std::string>& uids, std::chrono::milliseconds timeout,
                                          const std::function<void()>& waiting,
                                          const std::function<bool()>& keepWaiting) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool toldWaiting = false;
    while (true) {
        std::vector<AudioObjectID> found;
        std::string missing;
        for (const std::string& uid : uids) {
            AudioObjectID device = kAudioObjectUnknown;
            try {
                device = findDevice(uid);
            } catch (const PropertyError&) {
                // An audio server still starting answers errors; wait on.
            }
            if (device == kAudioObjectUnknown) missing += (missing.empty() ? "'" : ", '") + uid + "'";
            found.push_back(device);
        }
        if (missing.empty()) return found;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            char waited[64] = "";
            if (timeout.count() > 0) {
                std::snprintf(waited, sizeof waited, " after waiting %g s", static_cast<double>(timeout.count()) / 1000);
            }
            throw std::runtime_error("no device has the UID " + missing + waited);
        }
        if (!toldWaiting && waiting) waiting();
        toldWaiting = true;
        // In short steps, so that a wait given up (Ctrl-C) ends promptly, and
        // never past the deadline.
        const auto until = std::min(deadline, now + kDevicePoll);
        while (std::chrono::steady_clock::now() < until) {
            if (keepWaiting && !keepWaiting()) throw std::runtime_error("the wait for the devices was given up");
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                kWaitStep, until - std::chrono::steady_clock::now()));
        }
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
    // The change is asynchronous: it holds once the device reports it.
    const auto deadline = std::chrono::steady_clock::now() + kBufferChangeWait;
    UInt32 taken = readUInt32(device, kAudioDevicePropertyBufferFrameSize);
    while (taken != frames) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("device " + std::to_string(device) + " still has " + std::to_string(taken) +
                                     "-frame buffers " + std::to_string(kBufferChangeWait.count()) +
                                     " ms after being given " + std::to_string(frames));
        }
        std::this_thread::sleep_for(kWaitStep);
        taken = readUInt32(device, kAudioDevicePropertyBufferFrameSize);
    }
    return taken;
}

Float64 nominalSampleRate(AudioObjectID device) {
    const Float64 rate = readFloat64(device, kAudioDevicePropertyNominalSampleRate);
    if (!(rate > 0) || !std::isfinite(rate)) throw std::runtime_error("the microphone reports no sample rate");
    return rate;
}

}  // namespace halhost
