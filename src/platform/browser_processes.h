// The processes of one browser that this program started: ChromeDriver,
// Chrome, and Chrome's helpers and crash handlers, told by what they are and
// who started them (platform/process_tree.h). Each is handed to the watchdog
// as it is taken (platform/watchdog.h), so that it ends with the program
// however the program ends; all of them end together at a quit.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/process_tree.h"

namespace tavix::platform {

class BrowserProcesses {
public:
    BrowserProcesses() = default;
    BrowserProcesses(const BrowserProcesses&) = delete;
    BrowserProcesses& operator=(const BrowserProcesses&) = delete;

    // Starts ChromeDriver, or Chrome apart from it, as a child of this
    // program (platform/process.h) that carries the program's mark. Fails
    // with an OSError.
    void start_driver(const std::string& program, const std::vector<std::string>& args);
    void start_browser(const std::string& program, const std::vector<std::string>& args);
    // Once the browser is up: Chrome when ChromeDriver started it, and
    // Chrome's crash handlers.
    void take_started();
    // Takes Chrome's helpers as they are now, to be ended with the rest (at
    // a quit, before Chrome is asked to close).
    void take_helpers();

    // The live process, or 0.
    pid_t driver_pid() const;
    pid_t browser_pid() const;

    // Ends them all: Chrome is given `wait_seconds` to end by itself (it was
    // asked to close), then SIGTERM and `term_grace` seconds more; whatever
    // is left is killed. Returns without waiting for a process to be
    // collected. Safe to call again, and from several threads.
    void end(double wait_seconds, double term_grace);

private:
    void start(const std::string& program, const std::vector<std::string>& args, Role role);
    void take(bool crash_handlers);
    // Hands the members from `from` on to the watchdog (not the helpers:
    // the watchdog takes those itself when it ends the tree).
    void hand_over(int from);

    mutable std::mutex m_;
    ProcessTree tree_;
};

}  // namespace tavix::platform
