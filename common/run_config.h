// Settings of the run.
#pragma once

// Trace level of standard output, trace-level of the option files' [zarnik]
// group (config/client_options.h): at 1 and above the per-record trace
// lines, the looked-up personnel number and cost centre and the detail
// lines of an error report are printed; at 2 and above also the sorted
// list. Every other message is printed at every level.
inline constexpr int kDefaultTraceLevel = 2;
inline constexpr int kHighestTraceLevel = 2;
