// Reading one value that must not show on the screen or the command line.
#pragma once

#include <cstdio>
#include <string>

enum class SecretInput {
  kRead,     // value holds the line
  kNoInput,  // the input ended before any byte of a line
  kFailed,   // the terminal could not be set up or read
};

// Reads one line from in into value, without its line end (LF or CR LF).
// When in is a terminal (on Windows: a console), prompt is written to
// promptStream first and the terminal does not echo what is typed; its
// settings are restored when the line is in, and also when a signal (on
// Windows: Ctrl+C or closing the console) ends the process while it waits.
// Otherwise (a pipe, a file) the line is read as it comes, with no prompt.
SecretInput readSecretLine(std::FILE* in, std::FILE* promptStream, const char* prompt, std::string& value);

// Reads one line from in as it comes, into value without its line end (LF,
// or CR LF: a stream in text mode has dropped the CR already); false when
// the input ended before any byte. Both platforms' readSecretLine read the
// line with it, from a terminal with echo off as from a pipe.
bool readInputLine(std::FILE* in, std::string& value);
