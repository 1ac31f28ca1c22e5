// qv-published-devices HAL_DIRECTORY: loads the plug-ins of the HAL folder as
// the audio server does and prints the UID of every device they publish, one
// a line. Off the Mac there is no audio server to ask whether it publishes
// the microphone; the installer runs this, a fresh process each time, so
// that the answer is about the bundles as they are on disk now and never
// about a load made earlier. Bundles that do not load are named on the error
// output; the status is 0 whenever the folder could be read.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "inventory/Inventory.h"
#include "loader/PlugInLoader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qv-published-devices HAL_DIRECTORY" << std::endl;
        return 2;
    }
    try {
        for (const auto& plugIn : halhost::loadPlugIns(argv[1], std::cerr)) {
            for (const auto& device : halhost::takeInventory(plugIn).devices) {
                if (device.uid.ok()) std::cout << device.uid.value << '\n';
            }
        }
    } catch (const std::exception& failure) {
        std::cerr << "qv-published-devices: " << failure.what() << std::endl;
        return 1;
    }
    std::cout.flush();
    // Like the audio server, this never unloads a plug-in: it ends with them
    // loaded, without running the exit handlers a loaded plug-in's threads
    // could still be using.
    std::_Exit(std::cout ? 0 : 1);
}
