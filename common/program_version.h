// What --version of every program prints:
//
//   PROGRAM VERSION
//   built with MariaDB Connector/C LIBRARY-VERSION
//
// VERSION is the project's; LIBRARY-VERSION that of the client library the
// build compiled and linked against (pkg-config's libmariadb), which the
// package's dependency keeps as the oldest one installed beside it.
#pragma once

#include <string>

std::string programVersionText(const char* program);
