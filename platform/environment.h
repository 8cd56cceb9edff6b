// The process environment, for the settings that operators give a run
// through variables rather than files.
#pragma once

#include <string>
#include <vector>

// The value of the variable name; nullptr when it is not set or empty (an
// empty value is taken as no value at all).
const char* environmentValue(const char* name);

// The client option files the MariaDB client library reads, in its order
// (a later file's value wins). Files that do not exist are listed too.
//   POSIX (platform/posix):    /etc/my.cnf, /etc/mysql/my.cnf, my.cnf in
//     MARIADB_HOME (or, when that is not set, in MYSQL_HOME), .my.cnf in HOME.
//   Windows (platform/windows): my.ini and my.cnf in each of the Windows
//     folder, C:\, the program's folder, and MARIADB_HOME (or MYSQL_HOME);
//     no file in the user's profile.
std::vector<std::string> clientOptionFilePaths();
