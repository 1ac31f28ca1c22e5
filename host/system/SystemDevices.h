// The devices of the system's audio server, reached through the CoreAudio
// client API as an application reaches them: by the system object's device
// list, by UID, and through their properties. On a Mac that is Apple's audio
// server; elsewhere the stand-in audio system (standin/).
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace halhost {

struct SystemDevice {
    AudioObjectID id = kAudioObjectUnknown;
    std::string name;
    std::string uid;
    bool input = false;
    bool output = false;
    bool hidden = false;
};

// The UIDs this build's plug-in gives its two devices.
std::string builtMicrophoneUID();
std::string builtFeedUID();

// Where the system's plug-ins come from, called before anything else is
// asked of the system. The stand-in loads the plug-ins of the directory now;
// a Mac's audio server loads its own HAL directory, so there a directory the
// user named is refused (and the HAL is told to deliver its notifications on
// a thread of its own). Throws std::runtime_error with a one-line reason.
void useHalDirectory(const std::filesystem::path& halDirectory, bool namedByUser);

// How long to wait for devices by default: a Mac's audio server may be
// restarting after an install; the stand-in's devices never change once
// loaded, so there is nothing to wait for.
std::chrono::seconds defaultDeviceWait();

// The devices the system lists (kAudioHardwarePropertyDevices, which leaves
// hidden devices out), then those of `alsoUIDs` it does not list, found by
// UID as hidden devices are. Throws std::runtime_error when the system does
// not answer.
std::vector<SystemDevice> systemDevices(const std::vector<std::string>& alsoUIDs);

// kAudioObjectUnknown when no device has the UID. Hidden devices too: where
// kAudioHardwarePropertyTranslateUIDToDevice finds nothing, it asks
// kAudioHardwarePropertyDeviceForUID, the way the header documents to reach
// a hidden device.
AudioObjectID deviceForUID(const std::string& uid);
SystemDevice describeDevice(AudioObjectID device);

// Waits until every UID names a device, polling; `waiting` is called once
// when the first look finds one missing, `keepWaiting` before every further
// look. Returns the devices in the order of the UIDs; throws
// std::runtime_error naming the missing UIDs after the timeout, or saying
// that the wait was given up when `keepWaiting` says no.
std::vector<AudioObjectID> waitForDevices(const std::vector<std::string>& uids, std::chrono::milliseconds timeout,
                                          const std::function<void()>& waiting,
                                          const std::function<bool()>& keepWaiting = {});

// Sets the device's IO buffer size (kAudioDevicePropertyBufferFrameSize) and
// waits (bounded) until the device reports it; returns that size. Throws
// naming the device's range when the size is outside it, and with one line
// when the device does not take it.
uint32_t setBufferFrames(AudioObjectID device, uint32_t frames);

// Throws when the device reports no usable rate.
Float64 nominalSampleRate(AudioObjectID device);

// "'who?'" for a status; the text the rest of the host uses.
std::string systemStatusText(OSStatus status);

}  // namespace halhost
