/*
 * Walks the plug-ins in the order given and settles on the first device that qualifies as the
 * microphone, then looks for its feed within that same plug-in alone. The search ends at that
 * microphone, by returning or by throwing, so a missing feed does not send it on to the next
 * plug-in.
 */
#include "loop/LoopDevices.h"

#include <algorithm>
#include <stdexcept>

#include "inventory/Inventory.h"

namespace halhost {
namespace {

std::string nameOf(const DeviceInventory& device) {
    return device.name.ok() ? device.name.value : "device " + std::to_string(device.id);
}

}  // namespace

NamedLoopDevices findLoopDevices(const std::vector<LoadedPlugIn>& plugIns, const std::optional<std::string>& uid) {
    std::vector<std::string> inputUIDs;
    for (const LoadedPlugIn& plugIn : plugIns) {
        const PlugInInventory inventory = takeInventory(plugIn);
        for (const DeviceInventory& device : inventory.devices) {
            const bool input = hasStreams(device, kAudioObjectPropertyScopeInput);
            if (input && device.uid.ok()) inputUIDs.push_back(device.uid.value);
            // A given UID also picks a hidden device or one without input; hiding counts only when
            // the choice is left open.
            const bool chosen = uid ? device.uid.ok() && device.uid.value == *uid
                                    : input && !isHidden(device);
            if (!chosen) continue;
            // Only a given UID can lead here, since the other way of choosing requires an input;
            // hence uid can be dereferenced.
            if (!input) throw std::runtime_error("device '" + *uid + "' has no input to record from");

            // The output device that feeds it: among its related devices,
            // else any of its plug-in's.
            const auto related = PropertyReader(plugIn.driver, device.id).objectList(kAudioDevicePropertyRelatedDevices);
            const DeviceInventory* feed = nullptr;
            for (const DeviceInventory& other : inventory.devices) {
                if (other.id == device.id || !hasStreams(other, kAudioObjectPropertyScopeOutput)) continue;
                const bool isRelated = related.ok() && std::count(related.value.begin(), related.value.end(), other.id);
                // The first output device is the fallback and a related one replaces it: with
                // outputs 5, 6 and 7 and only 6 related, feed goes from 5 to 6, and 7 is not
                // looked at.
                if (feed == nullptr || isRelated) feed = &other;
                if (isRelated) break;
            }
            if (feed == nullptr) {
                throw std::runtime_error("the plug-in of '" + nameOf(device) + "' has no output device to play into");
            }
            return {{plugIn.driver, device.id, feed->id}, nameOf(device), nameOf(*feed),
                    plugIn.bundle.filename().string()};
        }
    }
    if (!uid) throw std::runtime_error("no visible input device among the loaded plug-ins");
    std::string known;
    for (const auto& input : inputUIDs) known += (known.empty() ? "" : ", ") + input;
    throw std::runtime_error("no device has the UID '" + *uid + "'" +
                             (known.empty() ? std::string() : " (input devices: " + known + ")"));
}

}  // namespace halhost
