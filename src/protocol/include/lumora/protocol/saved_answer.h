#pragma once
// Our own extension of the HTTP exam protocol: answers saved on the console as they are made,
// so that a candidate whose station fails continues on another one. Both sides share what is
// here; a server without the extension answers its requests with 404 and a booth that never
// sends them sees nothing of it.
//
//   POST /SaveAnswer?user=N&file=NAME&item=I&sub=S&md5=HEX   body: the answer file's bytes
//   GET  /SavedAnswer?user=N&file=NAME                        reply body: the stored bytes
//   /login for a candidate continued on another station: the field SavedAnswers lists what
//   the console keeps (FormatSavedAnswerList).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::protocol {

// The answer files a booth makes and packs: recordings as WAV or ".wov", and HTML answer
// pages (the page name + ".w").
inline constexpr std::string_view kSavedRecordingExtension = ".wav";
inline constexpr std::string_view kSavedPackedRecordingExtension = ".wov";
inline constexpr std::string_view kSavedPageExtension = ".w";
// Longest answer file name in bytes (GBK on the wire).
inline constexpr std::size_t kSavedAnswerNameMax = 128;

// Whether `name` (UTF-8) can be a saved answer's file name: a plain name (no folder, no "..",
// nothing a file system or the list below would read as a separator or a control) ending in
// one of the answer extensions, ignoring letter case.
bool IsSavedAnswerName(std::string_view name);

// Whether `text` is an MD5 digest as 32 hexadecimal digits (either letter case).
bool IsMd5Hex(std::string_view text);

struct SavedAnswerEntry {
  std::string file;
  std::string md5;  // 32 lower-case hexadecimal digits
  bool operator==(const SavedAnswerEntry&) const = default;
};

// The SavedAnswers field: "NAME,MD5" per answer, joined by ";" (names never hold either).
std::string FormatSavedAnswerList(const std::vector<SavedAnswerEntry>& entries);
// The entries of the field; a part that is not "NAME,MD5" with a valid name and digest is
// skipped.
std::vector<SavedAnswerEntry> ParseSavedAnswerList(std::string_view text);

}  // namespace lumora::protocol
