// The client option file reader over arbitrary files: it ends, takes
// settings of the program's groups only, keeps each name in its one
// spelling, and answers every question a connection asks of it.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/client_options.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static ScratchFile scratch("zarnik-fuzz-client-options");
  const char* path = scratch.write(data, size);

  const ClientOptions options = readClientOptions({path});
  FUZZ_CHECK(!options.filesRead.empty() && options.filesRead.front() == path);
  for (const auto& [name, setting] : options.settings) {
    FUZZ_CHECK(!name.empty() && name.find('_') == std::string::npos);
    bool taken = false;
    for (const char* group : kClientOptionGroups) taken = taken || setting.group == group;
    FUZZ_CHECK(taken);
    FUZZ_CHECK(options.find(name) == &setting);
  }
  // What a connection asks; a value from a file is never trusted to be a
  // number.
  (void)options.tlsRequested();
  (void)options.verifiesServerCertificate();
  (void)options.connectTimeout();
  (void)options.port();
  (void)options.text("ssl-ca");
  return 0;
}
