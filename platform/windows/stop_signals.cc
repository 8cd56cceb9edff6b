/*
 * Runs a callback once when SIGINT, SIGBREAK or SIGTERM arrives while a StopSignalWatch lives,
 * then hands the signal to its default action; the destructor puts back the handlers the
 * constructor replaced.
 */
#include "platform/stop_signals.h"

#include <csignal>

namespace {

const int kStopSignals[] = {SIGINT, SIGBREAK, SIGTERM};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

StopSignalWatch::OnStop volatile watchedOnStop = nullptr;
void* volatile watchedContext = nullptr;
void (*earlier[kStopSignalCount])(int);

void callAndRaise(int signalNumber) {
  // Taken and cleared before the call, so the callback runs at most once per watch.
  const StopSignalWatch::OnStop onStop = watchedOnStop;
  watchedOnStop = nullptr;
  if (onStop != nullptr) onStop(watchedContext);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

StopSignalWatch::StopSignalWatch(OnStop onStop, void* context) {
  watchedContext = context;
  watchedOnStop = onStop;
  for (int i = 0; i < kStopSignalCount; ++i) earlier[i] = std::signal(kStopSignals[i], callAndRaise);
}

StopSignalWatch::~StopSignalWatch() {
  for (int i = 0; i < kStopSignalCount; ++i) std::signal(kStopSignals[i], earlier[i]);
  watchedOnStop = nullptr;
  watchedContext = nullptr;
}
