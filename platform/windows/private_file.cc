#include "platform/private_file.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

// Why the last call failed: the C runtime's errno text or the system's
// message for a Win32 error, whichever the failing call gave.
std::string lastError;

void noteErrno() { lastError = std::strerror(errno); }

void noteWin32Error(DWORD code) {
  char text[512] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  lastError.assign(text, length);
  while (!lastError.empty() &&
         (lastError.back() == '\n' || lastError.back() == '\r' || lastError.back() == '.')) {
    lastError.pop_back();
  }
  if (lastError.empty()) lastError = "Windows error " + std::to_string(code);
}

std::string folderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return ".";
  return path.substr(0, separator == 0 ? 1 : separator);
}

// The path as the wide-character text that the ...W calls take: the narrow
// path is in the ANSI code page, as every narrow call of the C runtime
// reads it.
std::wstring widePath(const std::string& path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

// Binary: the text is written byte for byte, CR LF line ends included. The
// file gets the access rights its folder passes on; _S_IREAD | _S_IWRITE
// only keeps it from being read-only.
int openNew(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

}  // namespace

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) _close(fd_);
}

PrivateFile::Created PrivateFile::create(const std::string& path) {
  fd_ = openNew(path);
  if (fd_ < 0) {
    noteErrno();
    return errno == EEXIST ? Created::kExists : Created::kFailed;
  }
  path_ = path;
  return Created::kCreated;
}

bool PrivateFile::createBeside(const std::string& target) {
  // No mkstemp here: names are drawn until one is free, _O_EXCL making sure
  // that a file that appears meanwhile is never taken over.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folderOf(target) + "\\.zarnik-config." + std::to_string(_getpid()) + "-" +
                                  std::to_string(counter++) + "-" + std::to_string(random());
    fd_ = openNew(candidate);
    if (fd_ >= 0) {
      path_ = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  noteErrno();
  return false;
}

bool PrivateFile::writeAndClose(std::string_view text) {
  if (fd_ < 0) return false;
  bool ok = true;
  while (ok && !text.empty()) {
    const unsigned chunk = text.size() > 1u << 20 ? 1u << 20 : static_cast<unsigned>(text.size());
    const int written = _write(fd_, text.data(), chunk);
    if (written < 0) {
      ok = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (ok) ok = _commit(fd_) == 0;  // FlushFileBuffers
  if (!ok) noteErrno();
  if (_close(fd_) != 0 && ok) {
    ok = false;
    noteErrno();
  }
  fd_ = -1;
  return ok;
}

void PrivateFile::remove() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!path_.empty()) _unlink(path_.c_str());
}

bool replaceFile(const std::string& source, const std::string& target) {
  // rename() refuses an existing target on Windows; MoveFileEx replaces it,
  // and with MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
  if (MoveFileExW(widePath(source).c_str(), widePath(target).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  noteWin32Error(GetLastError());
  return false;
}

std::string lastFileError() { return lastError; }
