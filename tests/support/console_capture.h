// Reads back, byte for byte, what the code under test printed on the console.
#pragma once

#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Everything printed since the capture began (or since the last take).
  std::string take();

 private:
  // A binary file, not memory: every platform's C library has one, and no
  // line end is translated on the way.
  TempDir dir_;
  FILE* stream_ = nullptr;
  long taken_ = 0;
};
