/*
 * Builds the process-wide context on first use and then returns that same object.
 */
#include "Context.h"

#include "Driver.h"
#include "MainBundle.h"

namespace Driver {

const Context& Context::system() {
    // If temp_directory_path throws, the static stays uninitialised and the next call tries again.
    static const Context context{
        Platform::mainBundlePath(),
        Driver::halDirectory(),
        std::filesystem::temp_directory_path(),
        &Platform::executeScript,
    };
    return context;
}

}  // namespace Driver
