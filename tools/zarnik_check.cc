#include <cstdio>

#include "session/server_session.h"
#include "tools/check_tool.h"

int main(int argc, char** argv) {
  const int result = runCheckTool(argc, argv, stdout, stderr);
  // The server is to see the client leave, not a connection that broke.
  dbClose();
  return result;
}
