/*
 * Builds the argument and environment arrays that exec-style calls take, and runs a child with
 * posix_spawn to collect its output. ChildCommand copies the test's environment, drops entries
 * named in extraEnvironment, and appends the extras. runProcess uses those arrays and reads
 * standard output through a pipe until EOF. It then reaps the child and, if asked, reads back
 * standard error from a temporary file.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

ChildCommand::ChildCommand(const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& extraEnvironment)
    : arguments_(arguments) {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const auto& [name, value] : extraEnvironment) {
      // The name must be followed by '=', so TMPDIR replaces TMPDIR=/a but not TMPDIRS=/b.
      if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=')
        replaced = true;
    }
    if (!replaced) environment_.emplace_back(*entry);
  }
  // Of two extra entries of one name, the later wins.
  for (std::size_t i = 0; i < extraEnvironment.size(); ++i) {
    bool laterOne = false;
    for (std::size_t later = i + 1; later < extraEnvironment.size(); ++later) {
      if (extraEnvironment[later].first == extraEnvironment[i].first) laterOne = true;
    }
    // With extras {A,1} and {A,2}, only A=2 is appended.
    if (!laterOne) environment_.push_back(extraEnvironment[i].first + "=" + extraEnvironment[i].second);
  }
  // argv_ and envp_ point into this object's own strings, so the object must stay alive until the
  // exec or spawn call has used them.
  for (std::string& argument : arguments_) argv_.push_back(argument.data());
  argv_.push_back(nullptr);
  for (std::string& entry : environment_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                         bool captureErrors) {
  ChildCommand command(arguments, extraEnvironment);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file, read once the child has ended, so that
  // neither of its two outputs can block on the other.
  std::FILE* errors = captureErrors ? std::tmpfile() : nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child writes standard output into the pipe, and its copies of both pipe ends are then
  // closed.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  if (errors != nullptr) posix_spawn_file_actions_adddup2(&actions, fileno(errors), 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, command.argv()[0], &actions, nullptr, command.argv(), command.envp());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read returns 0 once the child exits. While the parent
  // holds that end, the read loop would never end.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    if (errors != nullptr) std::fclose(errors);
    throw std::runtime_error("posix_spawn failed for " + arguments[0]);
  }

  ProcessResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal keeps exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (errors != nullptr) {
    // The child wrote through its own descriptor, so the stream is rewound before reading from the
    // start.
    std::rewind(errors);
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, errors)) > 0;)
      result.errors.append(buffer, got);
    std::fclose(errors);
  }
  return result;
}
