#include <cstdio>

#include "tools/check_tool.h"

// The check's session is closed when the check ends (tools/check_tool.h).
int main(int argc, char** argv) { return runCheckTool(argc, argv, stdout, stderr); }
