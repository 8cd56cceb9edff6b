/*
 * Runs a program in a forked child with standard error on a raw pseudo-terminal. It reads
 * everything that reaches the terminal until the child's side closes, then waits for the child and
 * takes its exit code.
 */
#include "tests/support/terminal_run.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

TerminalRun runOnTerminal(const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                          const std::string& outputFile) {
  ChildCommand command(arguments, extraEnvironment);
  struct termios raw;
  // Raw mode leaves every byte as it is written, so no CR goes in front of a LF.
  cfmakeraw(&raw);
  int terminal = -1;
  int child = -1;
  if (openpty(&terminal, &child, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // In the child, the parent's end is closed, input comes from /dev/null, output goes to the
    // file or the terminal, and error goes to the terminal.
    close(terminal);
    const int input = open("/dev/null", O_RDONLY);
    const int output =
        outputFile.empty() ? child : open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(child, 2) < 0)
      _exit(126);
    execve(command.argv()[0], command.argv(), command.envp());
    _exit(127);
  }
  // The parent must close its own copy of the child's side, or read would never get EIO and the
  // loop would not end.
  close(child);
  TerminalRun run;
  char buffer[4096];
  // Linux answers EIO once the last holder of the terminal's other side
  // has closed it: the child has ended.
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
    run.terminal.append(buffer, static_cast<std::size_t>(got));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal leaves exitCode at -1.
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (!outputFile.empty()) run.output = readFileBytes(outputFile);
  return run;
}
