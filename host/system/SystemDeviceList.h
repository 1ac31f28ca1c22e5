// The system's devices as `halhost list --system` shows them: one line each,
// or one JSON document.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <vector>

#include "system/SystemDevices.h"

namespace halhost {

// device 73 "Virtual Microphone": input, uid com.example.virtualmicrophone
void printSystemDevices(std::ostream& out, const std::vector<SystemDevice>& devices);
// {"devices": [{"id", "name", "uid", "input", "output", "hidden"}]}; the text
// as the system gave it.
nlohmann::json systemDevicesJson(const std::vector<SystemDevice>& devices);

}  // namespace halhost
