// The process environment, for the settings that operators give a run
// through variables rather than files.
#pragma once

#include <string>
#include <vector>

// The value of the variable name; nullptr when it is not set or empty (an
// empty value is taken as no value at all).
const char* environmentValue(const char* name);

// The client option files the MariaDB client library reads, in its order
// (a later file's value wins): the system files, the my.cnf of MARIADB_HOME
// (or, when that is not set, of MYSQL_HOME), then .my.cnf in HOME. Files
// that do not exist are listed too.
std::vector<std::string> clientOptionFilePaths();
