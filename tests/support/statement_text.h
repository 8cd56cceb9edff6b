// Statement texts as the server logs them, taken apart for the tests.
#pragma once

#include <string>
#include <vector>

// The statements of a multi-statement text, split at each ';' outside a
// quoted value (values are quoted with backslash escapes), each without
// leading blanks.
std::vector<std::string> splitStatements(const std::string& text);

// The first word of a statement, upper-cased: its verb.
std::string statementVerb(const std::string& statement);
