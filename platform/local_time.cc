#include "platform/local_time.h"

namespace {

// The calendar fields of when in the local time zone; false when when is
// outside what the system can convert.
bool toLocalTime(std::time_t when, std::tm& local) {
#ifdef _WIN32
  return localtime_s(&local, &when) == 0;
#else
  return localtime_r(&when, &local) != nullptr;
#endif
}

}  // namespace

void formatLocalTimestamp(std::time_t when, char* output, std::size_t outputSize) {
  if (outputSize == 0) return;
  output[0] = '\0';
  std::tm local{};
  if (!toLocalTime(when, local)) return;
  if (std::strftime(output, outputSize, "%Y%m%d%H%M%S", &local) == 0) output[0] = '\0';
}

void formatCurrentLocalTimestamp(char* output, std::size_t outputSize) {
  formatLocalTimestamp(std::time(nullptr), output, outputSize);
}
