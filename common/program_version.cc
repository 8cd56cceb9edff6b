/*
 * Joins the program name with version macros fixed at compile time.
 */
#include "common/program_version.h"

std::string programVersionText(const char* program) {
  return std::string(program) + " " ZARNIK_VERSION
                                "\nbuilt with MariaDB Connector/C " ZARNIK_CLIENT_LIBRARY_VERSION "\n";
}
