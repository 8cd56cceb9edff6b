/*
 * Implements PrivateFile with POSIX calls: create or createBeside opens the descriptor and records
 * the path, writeAndClose writes, syncs and closes, and remove closes and unlinks. errno is left
 * as the failing call set it, for lastFileError.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// For example, "a/b.ini" gives "a", "b.ini" gives "." and "/b.ini" gives "/", so the temporary
// file lands beside the target.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) ::close(fd_);
}

PrivateFile::Created PrivateFile::create(const std::string& path) {
  // O_EXCL: a file that appears between any check and the write is never
  // overwritten.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) return errno == EEXIST ? Created::kExists : Created::kFailed;
  path_ = path;
  return Created::kCreated;
}

bool PrivateFile::createBeside(const std::string& target) {
  std::string temporary = folderOf(target) + "/.zarnik-config.XXXXXX";
  fd_ = ::mkstemp(temporary.data());  // mode 0600
  if (fd_ < 0) return false;
  // Recorded before fchmod so that remove can unlink the file if fchmod fails.
  path_ = temporary;
  // mkstemp has given 0600 since glibc 2.0.7; this holds on any system.
  if (::fchmod(fd_, 0600) != 0) {
    const int saved = errno;
    remove();
    errno = saved;
    return false;
  }
  return true;
}

bool PrivateFile::writeAndClose(std::string_view text) {
  if (fd_ < 0) return false;
  bool ok = true;
  while (ok && !text.empty()) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0) {
      if (errno != EINTR) ok = false;
      continue;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (ok) ok = ::fsync(fd_) == 0;
  // Keeps the errno of the first failure; a close error replaces it only when the writes and fsync
  // succeeded.
  int saved = errno;
  if (::close(fd_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  fd_ = -1;
  errno = saved;
  return ok;
}

void PrivateFile::remove() {
  const int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // path_ is kept after writeAndClose, so remove still deletes a file that is already closed.
  if (!path_.empty()) ::unlink(path_.c_str());
  errno = saved;
}

bool replaceFile(const std::string& source, const std::string& target) {
  return std::rename(source.c_str(), target.c_str()) == 0;
}

std::string lastFileError() { return std::strerror(errno); }
