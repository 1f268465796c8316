// Starting a helper program beside the server without waiting for it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lumora/server/sitting/sitting_controller.h"

namespace lumora::server {
namespace {

Failure<SittingErrc> NotStarted(const std::string& program, int error) {
  return Fail(SittingErrc::kProgramNotStarted, program + ": " + std::strerror(error));
}

}  // namespace

LaunchResult LaunchDetached(const std::filesystem::path& program,
                            const std::vector<std::string>& args) {
  // The exec error travels back through a close-on-exec pipe: a successful exec closes it
  // without a byte.
  int report[2];
  const std::string path = program.string();
  if (pipe2(report, O_CLOEXEC) != 0) return NotStarted(path, errno);
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return NotStarted(path, error);
  }
  if (child == 0) {
    // A grandchild runs the program, so that it is nobody's zombie when it ends.
    close(report[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execv(path.c_str(), argv.data());
      const int error = errno;
      // The forked child can do nothing more than try: a lost report reads as a failed start.
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    if (grandchild < 0) {
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);  // as above: all the child can do
    }
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) return NotStarted(path, error);
  return {};
}

}  // namespace lumora::server
