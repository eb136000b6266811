// The progress line: while the driver shows the wait cursor and standard error is a
// terminal, one line there shows the data bytes moved over the bus and their rate.
#pragma once

// Does nothing when standard error is not a terminal.
void startProgressLine();
void stopProgressLine();
// Clears the line before other output; the next transfer draws it again.
void hideProgressLine();
