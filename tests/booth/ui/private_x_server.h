#pragma once
// A private X server for the window tests, started with "-displayfd": the server picks a free
// display number itself and writes it to a pipe, so parallel runs never meet on one.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace lumora::booth::ui::testing {

// Starts `program` with "-displayfd FD" and then `arguments`; once it has named its display,
// DISPLAY names it too. Returns the server's process id, or -1 when it did not come up.
inline pid_t StartPrivateX(const std::string& program, const std::vector<std::string>& arguments) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    std::vector<const char*> argv = {program.c_str(), "-displayfd", fd.c_str()};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    execvp(program.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

}  // namespace lumora::booth::ui::testing
