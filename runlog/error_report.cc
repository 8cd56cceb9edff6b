/*
 * Reports an error by logging it through fillRunLogError and printing it to the console. The
 * function name, personnel number, date and sqlcode lines appear only at traceLevel 1 or above.
 */
#include "runlog/error_report.h"

#include "common/run_config.h"
#include "platform/console.h"
#include "runlog/run_log.h"

int reportError(Session& session, RunLogRecord& record, const char* codeText, const char* personnelNumber,
                int32_t date, int32_t textErrorNumber, const char* functionName, int32_t errorType,
                int traceLevel) {
  // Copied first: the log statements overwrite the session's last error.
  uint32_t errorNumber = 0;
  char errorText[257] = {};
  session.getLastError(errorNumber, errorText, sizeof errorText);

  const int logged = fillRunLogError(session, record, functionName, personnelNumber, date, textErrorNumber,
                                     codeText, errorType);

  if (traceLevel >= 1) {
    consolePrintf("\n\nError in function: %s\n", functionName);
    consolePrintf("  Pnr: %s, Datum: %ld, ErrNr: %ld\n", personnelNumber, static_cast<long>(date),
                  static_cast<long>(textErrorNumber));
    // The sqlcode line appears only when the session held an error at the call.
    if (errorNumber != 0) {
      consolePrintf("  sqlcode: %d, sqlmsg: %s\n\n", static_cast<int>(errorNumber), errorText);
    }
  }
  // Printed at every trace level, with the error number negated and the text as copied before
  // logging.
  consolePrintf("Message:\n- Text  : %s\n- Number: %i\n- Code  : %s\n", errorText,
                -static_cast<int>(errorNumber), codeText);
  return logged;
}
