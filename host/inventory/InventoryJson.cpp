/*
 * Turns inventories that were already read into one JSON document, without calling the plug-ins
 * again. inventoryJson walks the plug-ins, deviceJson adds the scopes and streams of each device,
 * and streamJson adds the formats of each stream. Property readings pass through valueOf, which
 * puts an error object where the value would have been, so a key stays present when its reading
 * failed. The small converters differ in how they present a good value.
 */
#include "inventory/InventoryJson.h"

#include "inventory/FormatText.h"
#include "text/FourCharCode.h"

namespace halhost {
namespace {

using nlohmann::json;

// toJson runs only for a good reading, so the converters passed in need not consider failure.
template <typename T, typename ToJson>
json valueOf(const PropertyValue<T>& property, ToJson toJson) {
    // OSStatus is signed and fourCharCode is given a UInt32, hence the cast. A reader of the JSON
    // can tell a failed property by an object whose one key is "error".
    if (!property.ok()) return json{{"error", fourCharCode(static_cast<UInt32>(property.status), false)}};
    return toJson(property.value);
}

json text(const PropertyValue<std::string>& property) {
    return valueOf(property, [](const std::string& value) { return json(value); });
}
json number(const PropertyValue<UInt32>& property) {
    return valueOf(property, [](UInt32 value) { return json(value); });
}
// Any nonzero answer becomes true, so 1 and 2 look the same in the JSON.
json boolean(const PropertyValue<UInt32>& property) {
    return valueOf(property, [](UInt32 value) { return json(value != 0); });
}
// For UInt32 properties written as character codes instead of numbers, such as a class ID or a
// transport type.
json code(const PropertyValue<UInt32>& property) {
    return valueOf(property, [](UInt32 value) { return json(fourCharCode(value, false)); });
}
// An empty list that was read well gives an empty array, which stays distinct from the error
// object of a failed reading.
json ids(const PropertyValue<std::vector<AudioObjectID>>& property) {
    return valueOf(property, [](const std::vector<AudioObjectID>& list) { return json(list); });
}

// The text repeats for people what the other keys give field by field; programs can use those keys
// and need not parse it.
json formatJson(const AudioStreamBasicDescription& format) {
    return {
        {"text", formatText(format)},
        {"sampleRate", format.mSampleRate},
        {"formatID", fourCharCode(format.mFormatID, false)},
        {"formatFlags", format.mFormatFlags},
        {"bytesPerPacket", format.mBytesPerPacket},
        {"framesPerPacket", format.mFramesPerPacket},
        {"bytesPerFrame", format.mBytesPerFrame},
        {"channelsPerFrame", format.mChannelsPerFrame},
        {"bitsPerChannel", format.mBitsPerChannel},
    };
}

// JSON has no NaN or infinity; the library writes such a bound as null.
json rangeJson(const AudioValueRange& range) { return {{"minimum", range.mMinimum}, {"maximum", range.mMaximum}}; }

json formats(const PropertyValue<std::vector<AudioStreamRangedDescription>>& property) {
    return valueOf(property, [](const std::vector<AudioStreamRangedDescription>& list) {
        // Starts as an explicit array because a default json is null, and an empty list would then
        // be written as null instead of [].
        json all = json::array();
        for (const auto& ranged : list) {
            json entry = formatJson(ranged.mFormat);
            // Added beside the fields of the format itself, so an entry holds both the format's
            // own sampleRate and the range it is offered for.
            entry["sampleRateRange"] = rangeJson(ranged.mSampleRateRange);
            all.push_back(entry);
        }
        return all;
    });
}

json streamJson(const StreamInventory& stream) {
    const auto format = [](const PropertyValue<AudioStreamBasicDescription>& property) {
        return valueOf(property, [](const AudioStreamBasicDescription& value) { return formatJson(value); });
    };
    return {
        {"id", stream.id},
        {"direction", valueOf(stream.direction,
                              [](UInt32 value) {
                                  // 1 becomes "input" and 0 "output"; a direction without a name,
                                  // such as 7, stays the number 7, so an odd answer is still
                                  // visible.
                                  const auto name = directionName(value);
                                  return name ? json(*name) : json(value);
                              })},
        {"terminalType", code(stream.terminalType)},
        {"startingChannel", number(stream.startingChannel)},
        {"virtualFormat", format(stream.virtualFormat)},
        {"physicalFormat", format(stream.physicalFormat)},
        {"availableVirtualFormats", formats(stream.availableVirtualFormats)},
        {"availablePhysicalFormats", formats(stream.availablePhysicalFormats)},
    };
}

// Scopes refer to streams by ID alone, and the full descriptions stand once in the device's own
// streams array. A stream listed under both scopes is therefore not written out twice.
json deviceJson(const DeviceInventory& device) {
    json scopes = json::object();
    for (const auto& scope : device.scopes) {
        // The name serves as the key, so a scope without one falls back to its character code
        // instead of being dropped. A second entry with the same name would replace the first.
        const std::string name = scopeName(scope.scope).value_or(fourCharCode(scope.scope, false));
        scopes[name] = {
            {"latency", number(scope.latency)},
            {"safetyOffset", number(scope.safetyOffset)},
            {"streams", ids(scope.streams)},
        };
    }
    json streams = json::array();
    for (const auto& stream : device.streams) streams.push_back(streamJson(stream));
    return {
        {"id", device.id},
        {"name", text(device.name)},
        {"manufacturer", text(device.manufacturer)},
        {"uid", text(device.uid)},
        {"modelUID", text(device.modelUID)},
        {"class", code(device.classID)},
        {"transportType", code(device.transportType)},
        {"hidden", boolean(device.hidden)},
        {"canBeDefault", boolean(device.canBeDefault)},
        {"canBeDefaultSystem", boolean(device.canBeDefaultSystem)},
        {"running", boolean(device.running)},
        {"clockDomain", code(device.clockDomain)},
        {"zeroTimeStampPeriod", number(device.zeroTimeStampPeriod)},
        {"nominalSampleRate", valueOf(device.nominalSampleRate, [](Float64 rate) { return json(rate); })},
        {"availableSampleRates", valueOf(device.availableSampleRates,
                                         [](const std::vector<AudioValueRange>& ranges) {
                                             json all = json::array();
                                             for (const auto& range : ranges) all.push_back(rangeJson(range));
                                             return all;
                                         })},
        {"scopes", scopes},
        {"streams", streams},
    };
}

}  // namespace

// The order of plug-ins and devices is kept as given. Without plug-ins the result still has both
// keys, with plugIns an empty array.
json inventoryJson(const std::filesystem::path& halDirectory, const std::vector<PlugInInventory>& plugIns) {
    json all = json::array();
    for (const auto& plugIn : plugIns) {
        json devices = json::array();
        for (const auto& device : plugIn.devices) devices.push_back(deviceJson(device));
        // deviceList is what the plug-in answered, devices is what was found. They can differ:
        // with an error under deviceList, devices may still hold entries found among the owned
        // objects.
        all.push_back({
            {"bundle", plugIn.bundle.string()},
            {"manufacturer", text(plugIn.manufacturer)},
            {"deviceList", ids(plugIn.deviceList)},
            {"devices", devices},
        });
    }
    return {{"halDirectory", halDirectory.string()}, {"plugIns", all}};
}

}  // namespace halhost
