// A kvx command's exit status from the session it ran.
#pragma once

#include "host/flows/session.h"

// closeSession, then the command's status, or exitFailure when the state it had to
// keep was lost.
int closeSession(Session& session, int status);
// The exit status of a command whose export did not complete.
int failureStatus(const CommandUser& user);
