// The other sessions of the account that zarnik-check is connected as. A run
// that was stopped may still be committing in one of them (its client gone,
// its COMMIT held up by a lock or a backup), and what that commit stores is
// missing from the check's answers: a remaining file written then would
// import it a second time.
#pragma once

#include <cstdio>

#include "session/session.h"

// Names the other sessions of session's account on err, one line each
// ("session ID: COMMAND, SECONDS s, STATE"), and answers true when there is
// none. With goingOn the caller writes its files anyway (imports of other
// files under the account are running) and the lines are warnings; without,
// they say that nothing is written and what to do. A list that cannot be
// read counts as sessions there.
bool accountHasNoOtherSession(Session& session, std::FILE* err, bool goingOn);

// The option that tells zarnik-check to write its files all the same.
inline constexpr char kIgnoreOtherSessions[] = "--ignore-other-sessions";
