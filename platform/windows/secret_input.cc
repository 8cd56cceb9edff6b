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

}  // namespace

SecretInput readSecretLine(std::FILE* in, std::FILE* promptStream, const char* prompt, std::string& value) {
  const int fd = _fileno(in);
  const HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  // GetConsoleMode succeeds for a console only, not for a pipe or a file.
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return readInputLine(in, value) ? SecretInput::kRead : SecretInput::kNoInput;
  }

  savedMode = mode;
  savedConsole = handle;
  SetConsoleCtrlHandler(restoreOnControl, TRUE);
  SecretInput result = SecretInput::kFailed;
  if (SetConsoleMode(handle, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT)) {
    // Prompted only once echo is off: nothing typed after the prompt shows.
    std::fputs(prompt, promptStream);
    std::fflush(promptStream);
    result = readInputLine(in, value) ? SecretInput::kRead : SecretInput::kNoInput;
    SetConsoleMode(handle, savedMode);
    // The Enter key was not echoed either: move on to the next line.
    std::fputs("\n", promptStream);
    std::fflush(promptStream);
  }
  savedConsole = INVALID_HANDLE_VALUE;
  SetConsoleCtrlHandler(restoreOnControl, FALSE);
  return result;
}
