// How list prints what it read: a property that answers an error is shown
// as that error, in the text and in the JSON, never left out or shown as a
// value.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "inventory/InventoryJson.h"
#include "inventory/InventoryText.h"

namespace {

TEST(InventoryPrinting, ShowsAPropertysErrorAsItsCode) {
    halhost::PlugInInventory plugIn;
    plugIn.bundle = "/HAL/Odd.driver";
    plugIn.manufacturer.status = kAudioHardwareUnknownPropertyError;
    plugIn.deviceList.value = {7};
    halhost::DeviceInventory device;
    device.id = 7;
    device.name.value = "Odd";
    device.uid.status = kAudioHardwareBadPropertySizeError;
    plugIn.devices.push_back(device);

    std::ostringstream text;
    halhost::printInventoryText(text, {plugIn});
    // The trailing blanks are the printer's label column for an empty text.
    EXPECT_EQ(text.str(),
              "plug-in /HAL/Odd.driver\n"
              "  manufacturer                     error 'who?'\n"
              "  devices                          7\n"
              "  device 7 \"Odd\"\n"
              "    manufacturer                   \n"
              "    UID                            error '!siz'\n"
              "    model UID                      \n"
              "    class                          0x00000000\n"
              "    transport type                 0x00000000\n"
              "    hidden                         no\n"
              "    can be default                 no\n"
              "    can be system default          no\n"
              "    running                        no\n"
              "    clock domain                   0x00000000\n"
              "    zero time stamp period         0 frames\n"
              "    nominal sample rate            0 Hz\n"
              "    available sample rates         none\n");

    const auto json = halhost::inventoryJson("/HAL", {plugIn});
    EXPECT_EQ(json["plugIns"][0]["manufacturer"], nlohmann::json::parse(R"({"error":"who?"})"));
    EXPECT_EQ(json["plugIns"][0]["devices"][0]["uid"], nlohmann::json::parse(R"({"error":"!siz"})"));
}

}  // namespace
