/*
 * Fills a new window's state with the installed and the carried driver version, and lets the
 * installed one be read again alone.
 */
#include "view/ViewState.h"

#include "plugin/BundleLocations.h"

namespace InstallerView {

std::optional<Driver::Version> readInstalledVersion(const Driver::Context& context) {
    return Driver::readVersion(Driver::installedURL(context));
}

State initialState(const Driver::Context& context) {
    State state;
    state.installed = readInstalledVersion(context);
    state.bundled = Driver::readVersion(Driver::carriedURL(context));
    return state;
}

}  // namespace InstallerView
