// A run ended by a signal still tells the operator what it did before it
// goes.
//
// While a StopSignalWatch lives, the signals that stop a program from
// outside (POSIX: SIGINT, SIGTERM and SIGHUP, as Ctrl+C, systemctl stop,
// kill and a closed terminal send them; Windows: SIGINT and SIGBREAK, as
// Ctrl+C and Ctrl+Break send them, and SIGTERM) first call its onStop, then end the process exactly as the
// signal would have without the watch: the exit status, what reaches the
// server (the connection breaks, nothing more is committed) and what
// standard output holds stay as they were. SIGKILL cannot be watched.
//
// onStop runs inside the signal handler: it may only read what it reads
// through lock-free atomics and write with standardErrorWrite
// (platform/terminal.h). The handler and its one callback are the process's
// only signal state, here alone; one watch at a time.
#pragma once

class StopSignalWatch {
 public:
  using OnStop = void (*)(void* context);

  StopSignalWatch(OnStop onStop, void* context);
  // Puts back the signals' earlier handling.
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;
};
