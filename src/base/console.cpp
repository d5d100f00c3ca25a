#include "base/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tavix {

void StdoutConsole::write(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(m_);
    std::fflush(stdout);  // keep order with anything the C library buffered
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(1, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed console loses the line, as a detached console would
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void StdoutConsole::set_title(const std::string& title) {
    if (!isatty(1)) return;
    write("\x1b]0;" + title + "\x07");
}

std::string format_console_line(const std::tm& time, std::string_view content, std::string_view color) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", time.tm_hour, time.tm_min, time.tm_sec);
    std::string line;
    line.reserve(content.size() + 40);
    line += color::cyan;
    line += '[';
    line += stamp;
    line += ']';
    line += color::reset;
    line += ' ';
    line += color;
    line += content;
    line += color::reset;
    line += '\n';
    return line;
}

}  // namespace tavix
