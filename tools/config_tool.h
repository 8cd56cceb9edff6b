// zarnik-config, the operators' tool for the program's configuration file:
//
//   zarnik-config encipher
//   zarnik-config write FILE --host HOST --database DATABASE --user USER [--force]
//   zarnik-config show FILE [--reveal]
//   zarnik-config check FILE [--connect]
//   zarnik-config --help | --version
//
// Secret values (the value to encipher, the password) come from standard
// input, with a prompt and without echo when it is a terminal, never from
// the command line. Exit codes: 0 done, 1 failed, 2 wrong usage; for check
// 0 when zarnik can use the file, 1 when it cannot (tools/config_check.h).
#pragma once

#include <cstdio>

#include "tools/option_report.h"

struct ToolStreams {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
  // The client option files and variables that show reports on; nullptr
  // for the platform's files and this process's environment.
  const ClientOptionSources* optionSources = nullptr;
};

// Runs one command; argv[0] is the program name. Everything the tool prints
// goes to streams.out (results) and streams.err (prompts, errors).
int runConfigTool(int argc, const char* const* argv, const ToolStreams& streams);
