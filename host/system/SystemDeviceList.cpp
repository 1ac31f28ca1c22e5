/*
 * Renders device descriptions gathered elsewhere, either as text lines for a person or as one JSON
 * object for a program, in the order given and with no state kept between calls.
 */
#include "system/SystemDeviceList.h"

#include "text/Printable.h"

namespace halhost {
namespace {

std::string directionText(const SystemDevice& device) {
    // Tested before the single directions, since a device with streams both ways would also match
    // either of those.
    if (device.input && device.output) return "input and output";
    if (device.input) return "input";
    if (device.output) return "output";
    return "no streams";
}

}  // namespace

// Names and UIDs come from plug-ins: shown printable.
void printSystemDevices(std::ostream& out, const std::vector<SystemDevice>& devices) {
    // The loop prints nothing for an empty list, so that case gets a line of its own.
    if (devices.empty()) out << "no devices\n";
    for (const SystemDevice& device : devices) {
        out << "device " << device.id << " \"" << printable(device.name) << "\": " << directionText(device)
            << (device.hidden ? ", hidden" : "") << ", uid " << printable(device.uid) << "\n";
    }
}

nlohmann::json systemDevicesJson(const std::vector<SystemDevice>& devices) {
    // Made an array explicitly: a default json value is null, so an empty list would give null
    // instead of [].
    nlohmann::json list = nlohmann::json::array();
    for (const SystemDevice& device : devices) {
        list.push_back({{"id", device.id},
                        {"name", device.name},
                        {"uid", device.uid},
                        {"input", device.input},
                        {"output", device.output},
                        {"hidden", device.hidden}});
    }
    return {{"devices", list}};
}

}  // namespace halhost
