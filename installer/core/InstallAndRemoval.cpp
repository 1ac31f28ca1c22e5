#include "Driver.h"
#include "StagingDirectory.h"

namespace Driver {

void install(const Context& context) {
    const auto source = carriedURL(context);
    if (!source) throw Failure::message("The driver is missing from this app.");

    const StagingDirectory staging(context.temporaryDirectory);
    // The privileged command copies from a copy of our own, never from inside
    // the installer's bundle, and the copy keeps the bundle's tree as it is:
    // symbolic links stay links.
    const URL staged = staging.path() / source->filename();
    std::filesystem::copy(*source, staged,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);

    const URL destination = context.halDirectory / source->filename();
    runPrivileged(installCommand(staged.string(), destination.string()), context);
}

void uninstall(const Context& context) {
    const auto target = installedURL(context);
    // Nothing to remove: no prompt, and the audio server keeps running.
    if (!target) return;
    runPrivileged(uninstallCommand(target->string()), context);
}

}  // namespace Driver
