// The one sentence the user is shown for an error that is not a
// Driver::Failure: what failed, on which item, and the system's reason, as the
// platform's localized description of an error reads. The C++ library's own
// what() texts ("filesystem error: ..." with raw paths) are not for users.
#pragma once

#include <exception>
#include <string>

namespace Driver {

// For example "Could not copy “QuorviaMicrophone.driver” to the temporary
// folder: Permission denied." Never empty; never throws but for lack of
// memory.
std::string errorDescription(const std::exception& error);

}  // namespace Driver
