/*
 * Reads a plug-in's objects from the top down and copies the answers into plain structs.
 * takeInventory finds the devices, takeDeviceInventory reads each one and gathers its streams, and
 * takeStreamInventory reads a single stream. Each level binds a PropertyReader to one object ID,
 * and a failed reading does not stop the ones after it, because its status is stored beside the
 * value. The helpers at the end interpret the stored facts without asking the plug-in again.
 */
#include "inventory/Inventory.h"

#include <algorithm>

namespace halhost {

// The ID is stored as given, without a check that the object is a stream; if it is not, that shows
// in the statuses of the readings.
StreamInventory takeStreamInventory(AudioServerPlugInDriverRef driver, AudioObjectID stream) {
    const PropertyReader read(driver, stream);
    StreamInventory inventory;
    inventory.id = stream;
    inventory.direction = read.uint32(kAudioStreamPropertyDirection);
    inventory.terminalType = read.uint32(kAudioStreamPropertyTerminalType);
    inventory.startingChannel = read.uint32(kAudioStreamPropertyStartingChannel);
    inventory.virtualFormat = read.format(kAudioStreamPropertyVirtualFormat);
    inventory.physicalFormat = read.format(kAudioStreamPropertyPhysicalFormat);
    inventory.availableVirtualFormats = read.rangedFormats(kAudioStreamPropertyAvailableVirtualFormats);
    inventory.availablePhysicalFormats = read.rangedFormats(kAudioStreamPropertyAvailablePhysicalFormats);
    return inventory;
}

// Works in two passes: the scopes first, which also collect the stream IDs, then the streams
// themselves.
DeviceInventory takeDeviceInventory(AudioServerPlugInDriverRef driver, AudioObjectID device) {
    const PropertyReader read(driver, device);
    DeviceInventory inventory;
    inventory.id = device;
    inventory.name = read.string(kAudioObjectPropertyName);
    inventory.manufacturer = read.string(kAudioObjectPropertyManufacturer);
    inventory.uid = read.string(kAudioDevicePropertyDeviceUID);
    inventory.modelUID = read.string(kAudioDevicePropertyModelUID);
    inventory.classID = read.uint32(kAudioObjectPropertyClass);
    inventory.transportType = read.uint32(kAudioDevicePropertyTransportType);
    inventory.hidden = read.uint32(kAudioDevicePropertyIsHidden);
    inventory.canBeDefault = read.uint32(kAudioDevicePropertyDeviceCanBeDefaultDevice);
    inventory.canBeDefaultSystem = read.uint32(kAudioDevicePropertyDeviceCanBeDefaultSystemDevice);
    inventory.running = read.uint32(kAudioDevicePropertyDeviceIsRunning);
    inventory.clockDomain = read.uint32(kAudioDevicePropertyClockDomain);
    inventory.zeroTimeStampPeriod = read.uint32(kAudioDevicePropertyZeroTimeStampPeriod);
    inventory.nominalSampleRate = read.float64(kAudioDevicePropertyNominalSampleRate);
    inventory.availableSampleRates = read.valueRanges(kAudioDevicePropertyAvailableNominalSampleRates);

    std::vector<AudioObjectID> streamIDs;
    // Latency, safety offset and the stream list are asked once per scope because input and output
    // can answer differently. This order also decides the order of the scopes and, through
    // streamIDs, of the streams.
    for (const auto scope : {kAudioObjectPropertyScopeInput, kAudioObjectPropertyScopeOutput}) {
        ScopeInventory perScope;
        perScope.scope = scope;
        perScope.latency = read.uint32(kAudioDevicePropertyLatency, scope);
        perScope.safetyOffset = read.uint32(kAudioDevicePropertySafetyOffset, scope);
        perScope.streams = read.objectList(kAudioDevicePropertyStreams, scope);
        for (const AudioObjectID stream : perScope.streams.value) {
            // A stream may be listed under both scopes but is to be read once. Input 4, 5 and
            // output 5, 6 give 4, 5, 6, while each scope keeps its own full list. The linear
            // search keeps the order in which streams were first listed, which a sorted set would
            // lose.
            if (std::find(streamIDs.begin(), streamIDs.end(), stream) == streamIDs.end()) streamIDs.push_back(stream);
        }
        inventory.scopes.push_back(perScope);
    }
    for (const AudioObjectID stream : streamIDs) inventory.streams.push_back(takeStreamInventory(driver, stream));
    return inventory;
}

PlugInInventory takeInventory(const LoadedPlugIn& plugIn) {
    const PropertyReader read(plugIn.driver, kAudioObjectPlugInObject);
    PlugInInventory inventory;
    inventory.bundle = plugIn.bundle;
    inventory.manufacturer = read.string(kAudioObjectPropertyManufacturer);
    inventory.deviceList = read.objectList(kAudioPlugInPropertyDeviceList);
    // A plug-in without a device list may still own its devices.
    std::vector<AudioObjectID> devices = inventory.deviceList.value;
    // Only a failed reading leads here. A device list that was read and is empty means no devices,
    // and the owned objects are not consulted.
    if (!inventory.deviceList.ok()) {
        for (const AudioObjectID owned : read.objectList(kAudioObjectPropertyOwnedObjects).value) {
            // Owned objects can be of other classes, so each is asked for its own. One that does
            // not answer, or answers with a class other than exactly kAudioDeviceClassID, is left
            // out.
            const auto classID = PropertyReader(plugIn.driver, owned).uint32(kAudioObjectPropertyClass);
            if (classID.ok() && classID.value == kAudioDeviceClassID) devices.push_back(owned);
        }
    }
    for (const AudioObjectID device : devices) inventory.devices.push_back(takeDeviceInventory(plugIn.driver, device));
    return inventory;
}

std::optional<std::string> scopeName(AudioObjectPropertyScope scope) {
    if (scope == kAudioObjectPropertyScopeInput) return "input";
    if (scope == kAudioObjectPropertyScopeOutput) return "output";
    return std::nullopt;
}

// Goes through scopeName so that a stream's direction and a device's scope use the same words.
std::optional<std::string> directionName(UInt32 direction) {
    return direction == 1 ? scopeName(kAudioObjectPropertyScopeInput)
           : direction == 0 ? scopeName(kAudioObjectPropertyScopeOutput)
                            : std::nullopt;
}

// A stream list that could not be read counts as no streams.
bool hasStreams(const DeviceInventory& device, AudioObjectPropertyScope scope) {
    for (const ScopeInventory& listed : device.scopes) {
        if (listed.scope == scope && listed.streams.ok() && !listed.streams.value.empty()) return true;
    }
    return false;
}

bool isHidden(const DeviceInventory& device) { return device.hidden.ok() && device.hidden.value != 0; }

}  // namespace halhost
