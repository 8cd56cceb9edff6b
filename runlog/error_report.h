// The report of an error: a row of the log table and a report on the console.
#pragma once

#include <cstdint>

#include "common/run_config.h"
#include "runlog/run_log.h"
#include "session/session.h"

// Records the error as a log row of record (uncommitted; the caller
// commits), written through session, and prints its report. The console
// shows the session's error as it was at the call, not as writing the log
// row left it. At a traceLevel of 0 only its Message block is printed,
// without the lines before it (common/run_config.h). Answers the log row's
// result (SQLInsertQvs001Log): 0 when it was written; the session's last
// error then tells why not.
int reportError(Session& session, RunLogRecord& record, const char* codeText, const char* personnelNumber,
                int32_t date, int32_t textErrorNumber, const char* functionName, int32_t errorType,
                int traceLevel = kDefaultTraceLevel);
