// Four-char codes as people read them: 'lnam', 'who?'.
#pragma once

#include <MacTypes.h>

#include <string>

namespace halhost {

// The code's four characters between quotes when all are printable ASCII,
// else its value in hexadecimal (a plain number such as 0 or an HRESULT).
// Without the quotes for places that mark text otherwise, such as JSON.
std::string fourCharCode(UInt32 code, bool quoted = true);

// A status code for a message: "'who?'", or "0x80000004".
inline std::string statusText(SInt32 status) { return fourCharCode(static_cast<UInt32>(status)); }

}  // namespace halhost
