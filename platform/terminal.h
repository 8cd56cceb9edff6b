// The standard streams as the operator's side of a run sees them: whether
// they are terminals, and standard error written without the C library's
// buffers.
#pragma once

#include <cstddef>

// Whether standard error, or standard output, is a terminal (on Windows: a
// console), and not a file or a pipe. A Windows console counts for standard
// error only once it is switched to take the ANSI sequences that move to a
// line's start and erase it, which standardErrorIsTerminal does.
bool standardErrorIsTerminal();
bool standardOutputIsTerminal();

// Writes size bytes to standard error with the system's own write, whole
// unless the stream fails. Safe in a signal handler (POSIX write); nothing
// is buffered, so it never mixes with what the C library holds back.
void standardErrorWrite(const char* bytes, std::size_t size);
