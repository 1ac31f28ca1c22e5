// The one sentence the user is shown for an error that is not a
// Driver::Failure: what failed, on which item, and the system's reason, as the
// platform's localized description of an error reads. The C++ library's own
// what() texts ("filesystem error: ..." with raw paths) are not for users.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace Driver {

// For example "Could not copy “QuorviaMicrophone.driver” to the temporary
// folder: Permission denied." Never empty; never throws but for lack of
// memory.
std::string errorDescription(const std::exception& error);

// What the user is told when a Driver operation threw `error`: a
// Driver::Failure's own text, errorDescription() for any other exception,
// and nullopt when the user dismissed the administrator prompt, which is no
// failure to report. The window's result line and qv-install both say this,
// so that the two never disagree on what an error means.
std::optional<std::string> failureMessage(const std::exception_ptr& error);

}  // namespace Driver
