#include "Driver.h"

namespace Driver {

const URL& halDirectory() {
    // A function-local static is initialised exactly once, also when two
    // threads ask for it first at the same moment, and is never changed.
    static const URL directory{"/Library/Audio/Plug-Ins/HAL"};
    return directory;
}

}  // namespace Driver
