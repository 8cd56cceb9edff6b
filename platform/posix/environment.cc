// The client option files where Debian's libmariadb3 looks for them.
#include "platform/environment.h"

#include <cstdlib>

std::vector<std::string> clientOptionFilePaths() {
  // Debian's libmariadb3 reads the system files from /etc and /etc/mysql;
  // the home variables are looked at as they are set, the empty value
  // counting as set, as the library does.
  std::vector<std::string> paths = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
  const char* home = std::getenv("MARIADB_HOME");
  if (home == nullptr) home = std::getenv("MYSQL_HOME");
  // A folder already listed is read once.
  if (home != nullptr && std::string(home) != "/etc" && std::string(home) != "/etc/mysql") {
    paths.push_back(std::string(home) + "/my.cnf");
  }
  if (const char* user = std::getenv("HOME"); user != nullptr)
    paths.push_back(std::string(user) + "/.my.cnf");
  return paths;
}
