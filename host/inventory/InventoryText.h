// The object tree as a readable, indented text.
#pragma once

#include <iosfwd>
#include <vector>

#include "inventory/Inventory.h"

namespace halhost {

void printInventoryText(std::ostream& out, const std::vector<PlugInInventory>& plugIns);

}  // namespace halhost
