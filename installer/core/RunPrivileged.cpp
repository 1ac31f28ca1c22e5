#include "Driver.h"

namespace Driver {
namespace {

// The platform's error number for a dismissed authentication prompt.
constexpr long long kUserCanceledError = -128;

}  // namespace

void runPrivileged(const std::string& command, const Context& context) {
    const auto error = context.executeScript(privilegedScript(command));
    if (!error) return;
    if (error->number == kUserCanceledError) throw Failure::canceled();
    // A failed shell step reaches the user with the platform's message, which
    // for "do shell script" is the command's error output.
    if (error->message) throw Failure::message(*error->message);
    throw Failure::message(error->description);
}

}  // namespace Driver
