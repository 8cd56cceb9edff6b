// What a failed connection means for the one who set zarnik up, in one
// place for every program that connects: a run that cannot start says it on
// standard error, zarnik-check likewise, and zarnik-config check --connect
// in its report.
#pragma once

#include <string>

// The meaning of a connection error and what to check next, or nullptr for
// an error without an explanation here.
const char* connectErrorMeaning(unsigned errorNumber);

// "dbConnect_Error: N (TEXT)", and ": MEANING" where there is one.
std::string connectFailureText(unsigned errorNumber, const char* errorText);
