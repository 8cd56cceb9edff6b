// The client option files where Connector/C for Windows looks for them.
#include "platform/environment.h"

// shlwapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shlwapi.h>
// clang-format on

#include <algorithm>
#include <cstdlib>

namespace {

// The library's buffer for a folder's name; a longer one is left out, as
// the library cannot hold it either.
constexpr DWORD kFolderBuffer = 512;

// A folder is read once, at its first place; the library compares the
// names byte for byte, so C:\Windows and C:\WINDOWS would count as two.
void addFolder(std::vector<std::string>& folders, const std::string& folder) {
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

}  // namespace

std::vector<std::string> clientOptionFilePaths() {
  // The folders in the library's order: the system's Windows folder, the
  // Windows folder (the same but on a Terminal Server, which gives each
  // user one of their own), the root of drive C:, the folder of the program
  // itself, then MARIADB_HOME or, when that is not set, MYSQL_HOME. There is no file in the user's profile,
  // and HOME plays no part. The system's Linux files are not read, also not
  // under Wine, whose drive Z: shows the whole Linux file system.
  std::vector<std::string> folders;
  char buffer[kFolderBuffer];
  if (const UINT length = GetSystemWindowsDirectoryA(buffer, kFolderBuffer);
      length > 0 && length < kFolderBuffer)
    addFolder(folders, std::string(buffer, length));
  if (const UINT length = GetWindowsDirectoryA(buffer, kFolderBuffer); length > 0 && length < kFolderBuffer)
    addFolder(folders, std::string(buffer, length));
  addFolder(folders, "C:");
  if (const DWORD length = GetModuleFileNameA(nullptr, buffer, kFolderBuffer);
      length > 0 && length < kFolderBuffer) {
    PathRemoveFileSpecA(buffer);
    addFolder(folders, buffer);
  }
  const char* home = std::getenv("MARIADB_HOME");
  if (home == nullptr) home = std::getenv("MYSQL_HOME");
  if (home != nullptr) addFolder(folders, home);

  // In each folder my.ini, then my.cnf.
  std::vector<std::string> paths;
  for (const std::string& folder : folders) {
    for (const char* name : {"\\my.ini", "\\my.cnf"}) paths.push_back(folder + name);
  }
  return paths;
}
