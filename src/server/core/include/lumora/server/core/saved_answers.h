#pragma once
// The answers booths save on the console as they are made (our own extension of the protocol,
// lumora/protocol/saved_answer.h): where they lie and how their bytes are checked. What the
// candidate list records of them is in candidate_row.h.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::server {

struct ServerPaths;

// The folder of a candidate's saved answers ("Ftp/UploadDir/Saved/<exam number>"), or nothing
// for an exam number that is no plain folder name.
std::optional<std::filesystem::path> SavedAnswerFolder(const ServerPaths& paths,
                                                       std::string_view exam_number);

// Creates `folder` with its missing parents and forces each new entry to disk with the folder
// that holds it, so that a file renamed into it survives a crash. Throws std::system_error.
void CreateFolderDurably(const std::filesystem::path& folder);

// The MD5 digest of a file as 32 lower-case hexadecimal digits. Throws std::system_error when
// the file cannot be read.
std::string Md5HexOfFile(const std::filesystem::path& file);
std::string Md5HexOf(std::string_view bytes);

// "允许登录" of a new sitting: the saved answers of an earlier sitting are never taken for this
// one's, nor deleted: a "Saved" folder that holds anything is renamed to "Saved." + NowText
// "YMDHM" (with "-2", "-3", ... when taken). Returns the new name, empty when nothing was moved;
// a failed rename throws std::system_error.
std::filesystem::path KeepSavedAnswersAside(
    const ServerPaths& paths, const std::function<std::string(std::string_view)>& time_text);

}  // namespace lumora::server
