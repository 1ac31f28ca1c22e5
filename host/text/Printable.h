// Text that came from outside the host (a plug-in's names, a bundle's
// Info.plist, a path on the command line) made safe to print on one line of
// a terminal.
#pragma once

#include <string>
#include <string_view>

namespace halhost {

// The text with everything that could move the cursor, end the line, change
// the terminal's state or reorder what follows shown as an escape instead:
// C0 controls and DEL as \n, \r, \t or \x1b; C1 controls, the line and
// paragraph separators and the bidirectional marks, embeddings, overrides
// and isolates as \u0085 or \u202e; bytes that are not UTF-8 as \xff. All
// other valid UTF-8 is kept. Its own output comes back unchanged, so text
// cleaned twice reads as text cleaned once.
std::string printable(std::string_view text);

}  // namespace halhost
