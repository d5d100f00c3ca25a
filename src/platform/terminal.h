// The console's keyboard: one key at a time, without echo.
#pragma once

namespace tavix::platform {

// Blocks until a key is pressed and returns its byte; -1 when standard input
// is closed. On a terminal, input is read raw and unechoed for that one key.
int read_key();

}  // namespace tavix::platform
