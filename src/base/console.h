// The console: time-stamped coloured lines, raw prints and the window title.
#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace tavix {

namespace color {
inline constexpr std::string_view cyan = "\x1b[36m";
inline constexpr std::string_view yellow = "\x1b[33m";
inline constexpr std::string_view green = "\x1b[32m";
inline constexpr std::string_view red = "\x1b[31m";
inline constexpr std::string_view reset = "\x1b[39m";
}  // namespace color

// Where console output goes. The real one is standard output; tests capture it.
class ConsoleOut {
public:
    virtual ~ConsoleOut() = default;
    // Writes the bytes in one operation.
    virtual void write(std::string_view bytes) = 0;
    virtual void set_title(const std::string& title) = 0;
};

// Standard output (file descriptor 1). The title goes out as the terminal's
// title sequence, and only when standard output is a terminal.
class StdoutConsole : public ConsoleOut {
public:
    void write(std::string_view bytes) override;
    void set_title(const std::string& title) override;

private:
    std::mutex m_;
};

// The console line: cyan "[HH:MM:SS]", reset, a blank, the colour, the text,
// reset and a line end.
std::string format_console_line(const std::tm& time, std::string_view content, std::string_view color);

}  // namespace tavix
