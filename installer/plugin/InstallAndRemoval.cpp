#include "plugin/InstallAndRemoval.h"

#include "plugin/BundleLocations.h"
#include "plugin/CarriedBundle.h"
#include "plugin/Failure.h"
#include "plugin/InstallCommand.h"
#include "plugin/ShellQuoting.h"
#include "plugin/StagingDirectory.h"

namespace Driver {

void runPrivileged(const std::string& command, const Context& context) {
    const auto error = context.executeScript(privilegedScript(command));
    if (!error) return;
    if (error->number == SystemServices::kUserCanceledError) throw Failure::canceled();
    // A failed shell step reaches the user with the platform's message, which
    // for "do shell script" is the command's error output.
    if (error->message) throw Failure::message(*error->message);
    throw Failure::message(error->description);
}

void install(const Context& context) {
    const auto source = carriedURL(context);
    // A carried path without a name of its own has no place in the HAL
    // directory: joined with it, it would name the directory itself.
    const auto destination = source ? namesakeIn(context.halDirectory, *source) : std::nullopt;
    if (!destination) throw Failure::message("The driver is missing from this app.");

    // Checked and listed before anything is staged or asked: root checks
    // its own copy against this listing, whatever happens to the staged one
    // meanwhile.
    const BundleListing listing = listCarriedBundle(*source);

    const StagingDirectory staging(context.temporaryDirectory);
    // The privileged command copies from a copy of our own, never from inside
    // the installer's bundle.
    const URL staged = staging.copyIn(*source, destination->filename());

    runPrivileged(installCommand(staged.string(), destination->string(),
                                 temporaryFolderFor(destination->string(), newUUIDString()), listing),
                  context);
}

void uninstall(const Context& context) {
    const auto target = installedURL(context);
    // Nothing to remove: no prompt, and the audio server keeps running.
    if (!target) return;
    runPrivileged(uninstallCommand(target->string(), temporaryFolderFor(target->string(), newUUIDString())),
                  context);
}

}  // namespace Driver
