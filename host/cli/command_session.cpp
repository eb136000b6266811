#include "host/cli/command_session.h"

#include "host/cli/options.h"

int closeSession(Session& session, int status) {
    closeSession(session);
    return session.stateLost && status == exitSuccess ? exitFailure : status;
}

int failureStatus(const CommandUser& user) { return user.cancelledByUser() ? exitCancelled : exitFailure; }
