#pragma once
// One-line text helpers shared by the server and the booth.

#include <string>
#include <string_view>

namespace lumora {

// Makes a date/time text or a user-chosen label usable in a file or folder name: every ":"
// becomes "_", every blank is removed, every "\" and "/" becomes "_".
// "2011-03-02 08:05:09" gives "2011-03-0208_05_09".
std::string SafeFileName(std::string_view text);

// The text with every control character (bytes 0x00-0x1F and 0x7F) turned into a blank.
// Texts from the network pass through it before they reach a log, the candidate list or a
// table file, all line or field oriented, where a CR, LF or TAB would forge a line or a
// field. Works on UTF-8 and GBK alike: neither uses those bytes inside a character.
std::string CleanNetworkText(std::string_view text);

// "true" or "false".
std::string BoolText(bool flag);

// The path without its last character when that is "\", else unchanged (Windows-form texts).
std::string StripTrailingBackslash(std::string_view path);

// Index of a client's icon in the server's client list, from the client's state number:
// 1 -> 1; 2, 3 -> 2; 4, 5 -> 3; 6 -> 4; 7 -> 5; anything else -> 0.
int StatusImageIndex(int state);

}  // namespace lumora
