#include "platform/stop_signals.h"

#include <signal.h>

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// The watch's callback, read by the handler only.
StopSignalWatch::OnStop volatile watchedOnStop = nullptr;
void* volatile watchedContext = nullptr;
struct sigaction earlier[kStopSignalCount];

void callAndRaise(int signalNumber) {
  // Once only: a second signal during the callback ends the process at once.
  const StopSignalWatch::OnStop onStop = watchedOnStop;
  watchedOnStop = nullptr;
  if (onStop != nullptr) onStop(watchedContext);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

StopSignalWatch::StopSignalWatch(OnStop onStop, void* context) {
  watchedContext = context;
  watchedOnStop = onStop;
  struct sigaction watching = {};
  watching.sa_handler = callAndRaise;
  sigemptyset(&watching.sa_mask);
  // The signal is blocked while its handler runs: raised again there with
  // its default action, it ends the process as the handler returns.
  watching.sa_flags = SA_RESTART;
  for (int i = 0; i < kStopSignalCount; ++i) {
    sigaction(kStopSignals[i], nullptr, &earlier[i]);
    // A signal ignored where the program was started (nohup) stays ignored.
    if (earlier[i].sa_handler == SIG_IGN) continue;
    sigaction(kStopSignals[i], &watching, nullptr);
  }
}

StopSignalWatch::~StopSignalWatch() {
  for (int i = 0; i < kStopSignalCount; ++i) sigaction(kStopSignals[i], &earlier[i], nullptr);
  watchedOnStop = nullptr;
  watchedContext = nullptr;
}
