// What the phases of a run report besides the messages of standard output:
// how much of the trace standard output gets, the counts of the summary
// line and the progress line. The run owns the summary and the progress and
// hands this down; a tool that runs a phase for itself (zarnik-check)
// leaves them out.
#pragma once

#include "common/run_config.h"
#include "import/progress.h"
#include "import/run_summary.h"

struct RunReporting {
  int traceLevel = kDefaultTraceLevel;
  RunSummary* summary = nullptr;
  RunProgress* progress = nullptr;
};
