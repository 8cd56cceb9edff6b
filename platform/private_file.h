// Files that hold secrets: created for their owner alone, written whole and
// forced to the disk before they count as written, and put in place of an
// older file in one step.
//
// "For their owner alone" is mode 0600 on POSIX systems. On Windows a file
// takes the access rights of its folder: the folder is what protects it.
#pragma once

#include <string>
#include <string_view>

class PrivateFile {
 public:
  enum class Created { kCreated, kExists, kFailed };

  PrivateFile() = default;
  // Closes the file if it is still open; the file stays.
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  // Creates path, which must not exist; kExists when anything stands there
  // already (the check and the creation are one step).
  Created create(const std::string& path);

  // Creates a file of an unused name in the folder of target, to be written
  // and then put in place of target with replaceFile.
  bool createBeside(const std::string& target);

  // The path of the created file.
  const std::string& path() const { return path_; }

  // Writes all of text, forces it to the disk and closes the file; false
  // when any step failed (the file is closed then too).
  bool writeAndClose(std::string_view text);

  // Closes the file if it is open and removes it.
  void remove();

 private:
  int fd_ = -1;
  std::string path_;
};

// Puts source in place of target in one step, replacing an existing target:
// a reader sees either the old file or the new one, never a mix or none.
bool replaceFile(const std::string& source, const std::string& target);

// The system's text for why the last of the calls above failed.
std::string lastFileError();
