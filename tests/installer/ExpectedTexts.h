// The window's fixed English texts as the tests expect to read them, with the
// default app name filled in: written out here on purpose, apart from the
// window's own text table, so that a changed text shows as a failing test.
#pragma once

#include <string>

namespace qvtest {

inline const std::string kDescription =
    "Adds a microphone to this Mac that carries the sound of Quorvia's virtual camera. "
    "Choose it as microphone in your meeting app.";
inline const std::string kNote =
    "Sound stops for a moment in all apps while the microphone is installed or removed "
    "\u2013 not during a call or a recording.";

}  // namespace qvtest
