#include "system/SystemDeviceList.h"

#include <cstdio>

namespace halhost {
namespace {

// A name or UID comes from a plug-in: control characters are shown as
// escapes, never sent to the terminal.
std::string printable(const std::string& text) {
    std::string shown;
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string directionText(const SystemDevice& device) {
    if (device.input && device.output) return "input and output";
    if (device.input) return "input";
    if (device.output) return "output";
    return "no streams";
}

}  // namespace

void printSystemDevices(std::ostream& out, const std::vector<SystemDevice>& devices) {
    if (devices.empty()) out << "no devices\n";
    for (const SystemDevice& device : devices) {
        out << "device " << device.id << " \"" << printable(device.name) << "\": " << directionText(device)
            << (device.hidden ? ", hidden" : "") << ", uid " << printable(device.uid) << "\n";
    }
}

nlohmann::json systemDevicesJson(const std::vector<SystemDevice>& devices) {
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
