// The object tree of the loaded plug-ins as a client of the audio server
// sees it, read only through the property calls: devices from the plug-in's
// device list, streams from each device's stream lists. Every fact keeps the
// status it was read with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "loader/PlugInLoader.h"
#include "inventory/PropertyReader.h"

namespace halhost {

struct StreamInventory {
    AudioObjectID id = kAudioObjectUnknown;
    PropertyValue<UInt32> direction;
    PropertyValue<UInt32> terminalType;
    PropertyValue<UInt32> startingChannel;
    PropertyValue<AudioStreamBasicDescription> virtualFormat;
    PropertyValue<AudioStreamBasicDescription> physicalFormat;
    PropertyValue<std::vector<AudioStreamRangedDescription>> availableVirtualFormats;
    PropertyValue<std::vector<AudioStreamRangedDescription>> availablePhysicalFormats;
};

// What a device answers under one scope.
struct ScopeInventory {
    AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal;
    PropertyValue<UInt32> latency;
    PropertyValue<UInt32> safetyOffset;
    PropertyValue<std::vector<AudioObjectID>> streams;
};

struct DeviceInventory {
    AudioObjectID id = kAudioObjectUnknown;
    PropertyValue<std::string> name;
    PropertyValue<std::string> manufacturer;
    PropertyValue<std::string> uid;
    PropertyValue<std::string> modelUID;
    PropertyValue<UInt32> classID;
    PropertyValue<UInt32> transportType;
    PropertyValue<UInt32> hidden;
    PropertyValue<UInt32> canBeDefault;
    PropertyValue<UInt32> canBeDefaultSystem;
    PropertyValue<UInt32> running;
    PropertyValue<UInt32> clockDomain;
    PropertyValue<UInt32> zeroTimeStampPeriod;
    PropertyValue<Float64> nominalSampleRate;
    PropertyValue<std::vector<AudioValueRange>> availableSampleRates;
    // Input, then output.
    std::vector<ScopeInventory> scopes;
    // The streams of all scopes, each once, in the order first listed.
    std::vector<StreamInventory> streams;
};

struct PlugInInventory {
    std::filesystem::path bundle;
    PropertyValue<std::string> manufacturer;
    PropertyValue<std::vector<AudioObjectID>> deviceList;
    std::vector<DeviceInventory> devices;
};

PlugInInventory takeInventory(const LoadedPlugIn& plugIn);

// What the facts mean, said in one place for the text, the JSON, serve and
// the loop's choice of devices.
// "input" or "output"; nothing for any other scope.
std::optional<std::string> scopeName(AudioObjectPropertyScope scope);
// "input" for a stream direction of 1, "output" for 0; nothing otherwise.
std::optional<std::string> directionName(UInt32 direction);
// Whether the device lists at least one stream in that scope.
bool hasStreams(const DeviceInventory& device, AudioObjectPropertyScope scope);
// Whether the device says it is hidden; one that does not answer is not.
bool isHidden(const DeviceInventory& device);
DeviceInventory takeDeviceInventory(AudioServerPlugInDriverRef driver, AudioObjectID device);
StreamInventory takeStreamInventory(AudioServerPlugInDriverRef driver, AudioObjectID stream);

}  // namespace halhost
