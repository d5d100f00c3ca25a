/*
 * Reads one byte from standard input, switching a terminal to non-canonical, unechoed mode for
 * that byte only.
 */
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace tavix::platform {

int read_key() {
    termios saved{};
    bool tty = isatty(0) && tcgetattr(0, &saved) == 0;
    if (tty) {
        termios raw = saved;
        // Clearing ICANON delivers a key without Enter. ISIG stays set, so Ctrl+C still signals.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
    }
    unsigned char c = 0;
    ssize_t n;
    do {
        n = ::read(0, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (tty) tcsetattr(0, TCSANOW, &saved);
    // Returns 0–255 for a byte, or -1 at end of input or on an error.
    return n == 1 ? c : -1;
}

}  // namespace tavix::platform
