#include "Driver.h"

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

}  // namespace Driver
