// zarnik-config check: whether zarnik can use a configuration file, for
// scripts (the exit code) and for people (one line per problem).
//
//   error: TEXT     zarnik stops on the file or cannot connect with it: the
//                   file cannot be read, a value is too long for the reader,
//                   a key has no entry, the host, database or user is empty;
//                   with --connect, the connection failed
//   warning: TEXT   doubtful entries (as show reports them) and TLS settings
//                   that cannot work as they stand
//   connected: ...  with --connect, what the server answered
//   error: RIGHT on TABLE: ...
//                   with --connect, a right that zarnik or zarnik-check
//                   uses and the account lacks, and how to give it
//   rights: ...     with --connect, that the account has every one
//
// and a last line that says whether zarnik can use the file. With --connect
// it connects exactly as zarnik does (import/run_connection.h): the same
// values, the same client option files, TLS included.
#pragma once

#include <cstdio>
#include <string>

#include "tools/option_report.h"

// Checks the file at path; connect also opens and closes a connection.
// Answers 0 when zarnik can use the file, 1 when it cannot.
int checkConfigFile(const std::string& path, bool connect, const ClientOptionSources& sources,
                    std::FILE* out);
