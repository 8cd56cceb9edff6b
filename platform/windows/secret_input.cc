#include "platform/secret_input.h"

#include <io.h>
#include <windows.h>

namespace {

// The console mode to restore should Ctrl+C, Ctrl+Break or closing the
// console end the process while echo is off.
HANDLE savedConsole = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

BOOL WINAPI restoreOnControl(DWORD) {
  if (savedConsole != INVALID_HANDLE_VALUE) SetConsoleMode(savedConsole, savedMode);
  return FALSE;  // the default handler ends the process as usual
}

// Reads up to and including the next LF; false when nothing came. The
// stream is in text mode, so a CR before the LF is normally gone already.
bool readLine(std::FILE* in, std::string& value) {
  value.clear();
  bool any = false;
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    value.push_back(static_cast<char>(c));
  }
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return any;
}

}  // namespace

SecretInput readSecretLine(std::FILE* in, std::FILE* promptStream, const char* prompt, std::string& value) {
  const int fd = _fileno(in);
  const HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  // GetConsoleMode succeeds for a console only, not for a pipe or a file.
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return readLine(in, value) ? SecretInput::kRead : SecretInput::kNoInput;
  }

  savedMode = mode;
  savedConsole = handle;
  SetConsoleCtrlHandler(restoreOnControl, TRUE);
  SecretInput result = SecretInput::kFailed;
  if (SetConsoleMode(handle, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT)) {
    // Prompted only once echo is off: nothing typed after the prompt shows.
    std::fputs(prompt, promptStream);
    std::fflush(promptStream);
    result = readLine(in, value) ? SecretInput::kRead : SecretInput::kNoInput;
    SetConsoleMode(handle, savedMode);
    // The Enter key was not echoed either: move on to the next line.
    std::fputs("\n", promptStream);
    std::fflush(promptStream);
  }
  savedConsole = INVALID_HANDLE_VALUE;
  SetConsoleCtrlHandler(restoreOnControl, FALSE);
  return result;
}
