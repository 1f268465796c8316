// lumora-pkg: makes and checks test packages, reads answer packages, and runs the hex DES
// cipher, for the exam authority, rehearsals and tests.
#include <iostream>
#include <map>
#include <string>

#include "check_audio_command.h"
#include "commands.h"
#include "help.h"
#include "lumora/security/crypto.h"

int main(int argc, char** argv) {
  using namespace lumora::pkg;
  if (argc < 2) {
    PrintUsage();
    return kExitUsage;
  }
  const std::string command = argv[1];
  const Args args(argv + 2, argv + argc);
  if (command == "--version" || command == "version") return VersionCommand();
  if (command == "--help" || command == "-h" || command == "help") {
    PrintUsage();
    return kExitOk;
  }
  static const std::map<std::string, int (*)(const Args&)> kCommands = {
      {"create-key", CreateKeyCommand},    {"encrypt", EncryptCommand},
      {"decrypt", DecryptCommand},         {"verify", VerifyCommand},
      {"check-id", CheckIdCommand},        {"zip-password", ZipPasswordCommand},
      {"read-id-tail", ReadIdTailCommand}, {"answer-info", AnswerInfoCommand},
      {"des-encrypt", DesEncryptCommand},  {"des-decrypt", DesDecryptCommand},
      {"make-answer", MakeAnswerCommand},  {"check-audio", CheckAudioCommand},
  };
  const auto it = kCommands.find(command);
  if (it == kCommands.end()) {
    std::cerr << "lumora-pkg: unknown command \"" << command << "\"\n";
    PrintUsage();
    return kExitUsage;
  }
  if (AsksForHelp(args)) {
    if (!PrintCommandHelp(command)) PrintUsage();
    return kExitOk;
  }
  lumora::Crypt_start();
  try {
    return it->second(args);
  } catch (const std::exception& e) {
    std::cerr << "lumora-pkg: " << e.what() << '\n';
    return kExitFailed;
  }
}
