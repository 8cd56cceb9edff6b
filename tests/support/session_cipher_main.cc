// Opens the session as zarnik does (configuration file, option files,
// environment) and prints the TLS cipher that the server reports for it:
// "Ssl_cipher=<cipher>\n", the cipher empty for a connection in clear.
// Exit code 1 when the session cannot be opened or asked.
#include <cstdio>

#include "import/run_connection.h"
#include "session/server_session.h"

int main(int argc, char** argv) {
  ServerSession session;
  if (argc != 2 || !connectWithConfiguration(session, argv[1])) return 1;
  QueryCursor status("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
  DbRow row = nullptr;
  if (session.execute(status) != 0 || session.fetchRow(status, row) != 0 || row[1] == nullptr) return 1;
  std::printf("Ssl_cipher=%s\n", row[1]);
  return 0;
}
