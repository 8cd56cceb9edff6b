#include "tests/support/console_capture.h"

#include <stdexcept>

#include "platform/console.h"

ConsoleCapture::ConsoleCapture() {
  stream_ = std::fopen(dir_.file("console").c_str(), "w+b");
  if (stream_ == nullptr) throw std::runtime_error("cannot open the console capture file");
  consoleSetStream(stream_);
}

ConsoleCapture::~ConsoleCapture() {
  consoleSetStream(nullptr);
  std::fclose(stream_);
}

std::string ConsoleCapture::take() {
  std::fflush(stream_);
  std::string text;
  std::fseek(stream_, taken_, SEEK_SET);
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream_)) > 0) text.append(buffer, got);
  taken_ = std::ftell(stream_);
  // Writing continues at the end: a stream opened for update needs a seek
  // between reading and writing.
  std::fseek(stream_, 0, SEEK_END);
  return text;
}
