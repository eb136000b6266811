// A session as a kvx command runs it: the person at the terminal for -i, the
// progress line on standard error, and the command's exit status from it.
#pragma once

#include "host/cli/progress.h"
#include "host/flows/messages.h"
#include "host/flows/session.h"

struct CommandSession : Session {
    CommandSession();
    ~CommandSession();
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    ProgressLine progress;
    MessageSink outerSink;  // the command's own, said through once the progress line is cleared
};

// closeSession, then the command's status, or exitFailure when the state it had to
// keep was lost.
int closeSession(Session& session, int status);
// The exit status of a command whose export did not complete.
int failureStatus(const CommandUser& user);
