// The statements a scripted session was sent, in short, for the decision
// tables: what kind each is and which bookings it carries.
#pragma once

#include <string>
#include <vector>

// One line per statement that a decision shows in: "array 1001,1002" (rows
// sent as an array), "rows 1001,1002" (an
// INSERT of many rows), "insert 1001" (a single one), "batch insert 1001 +
// insert 1002" (statements sent together), "log row", "imported? 1001",
// "lock wait N", "badge B1", "tenant L1/M1", "cost centre W1", "ahead
// badges B1,B2", "ahead cost centres W1", "switch S1", "COMMIT",
// "ROLLBACK", "<reopen>". The session's other housekeeping is left out.
std::vector<std::string> sentInShort(const std::vector<std::string>& sent);

// The same as one text, a line each, for comparing with a table's case.
std::string sentText(const std::vector<std::string>& sent);
