// The object tree as one JSON document with the same facts as the text: a
// property that answered an error holds {"error": "<four-char code>"}.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

#include "inventory/Inventory.h"

namespace halhost {

nlohmann::json inventoryJson(const std::filesystem::path& halDirectory, const std::vector<PlugInInventory>& plugIns);

}  // namespace halhost
