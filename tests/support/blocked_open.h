// A run held at the point where it opens a file. Its parameter file is made
// a FIFO that nobody reads yet: the run stops in the open, after its inserts
// and before its final commit, until the test reads the FIFO and so lets it
// go on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

// True once the process is blocked opening a file: asleep in openat on
// several looks in a row, not just passing through one.
bool waitUntilBlockedInOpen(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(60));

// Opens the FIFO for reading, which lets the blocked writer go on, and
// reads what it writes until it closes.
std::string drainFifo(const std::string& path);
