// A program run with its standard error on a pseudo-terminal, as an
// operator who watches a run sees it.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TerminalRun {
  int exitCode = -1;     // -1 when it did not exit normally
  std::string terminal;  // what reached the terminal, byte for byte (raw mode)
  std::string output;    // standard output, when it went to outputFile
};

// Runs program with arguments (argument 0 included), the test's environment
// with extraEnvironment added or replaced, standard input from /dev/null
// and standard error on a pseudo-terminal in raw mode, so that no line end
// is translated. Standard output goes to outputFile, or with an empty
// outputFile to the terminal too.
TerminalRun runOnTerminal(const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                          const std::string& outputFile);
