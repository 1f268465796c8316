#pragma once
// The subcommands of lumora-pkg. Each takes its arguments (after the subcommand word) and
// returns the process exit code: 0 done, 1 the operation failed, 2 wrong usage.

#include <string>
#include <vector>

namespace lumora::pkg {

using Args = std::vector<std::string>;

int CreateKeyCommand(const Args& args);
int EncryptCommand(const Args& args);
int DecryptCommand(const Args& args);
int VerifyCommand(const Args& args);
int CheckIdCommand(const Args& args);
int ZipPasswordCommand(const Args& args);
int ReadIdTailCommand(const Args& args);
int AnswerInfoCommand(const Args& args);
int MakeAnswerCommand(const Args& args);
int DesEncryptCommand(const Args& args);
int DesDecryptCommand(const Args& args);
int VersionCommand();
void PrintUsage();

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace lumora::pkg
