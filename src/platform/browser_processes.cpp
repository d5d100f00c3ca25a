/*
 * Starts and tracks one browser's processes. Each start or take records the new processes in one
 * ProcessTree under their Role, then hands every newly recorded member except helpers to the
 * watchdog. start_driver or start_browser comes first, and take_started and take_helpers collect
 * processes Chrome launched later. The pid readers and end share the same mutex, so they never see
 * a tree half-updated.
 */
#include "platform/browser_processes.h"

#include "platform/process.h"
#include "platform/watchdog.h"

namespace tavix::platform {

void BrowserProcesses::start(const std::string& program, const std::vector<std::string>& args, Role role) {
    std::lock_guard<std::mutex> lock(m_);
    const std::string mark = watchdog::owner_entry();
    // The size before the add, so that hand_over passes on only the members this call recorded,
    // never ones already watched.
    int from = tree_.size();
    // One browser's tree is far from full: the child is always added.
    tree_.add(spawn_in_new_session(program, args, mark), role);
    hand_over(from);
}

void BrowserProcesses::start_driver(const std::string& program, const std::vector<std::string>& args) {
    start(program, args, Role::Driver);
}

void BrowserProcesses::start_browser(const std::string& program, const std::vector<std::string>& args) {
    start(program, args, Role::Browser);
}

void BrowserProcesses::take_started() { take(/*crash_handlers=*/true); }

void BrowserProcesses::take_helpers() { take(/*crash_handlers=*/false); }

void BrowserProcesses::take(bool crash_handlers) {
    std::lock_guard<std::mutex> lock(m_);
    // Same bound as in start: only processes found by this take reach the watchdog.
    int from = tree_.size();
    tree_.take_helpers();  // and a browser that the driver started
    if (crash_handlers) {
        const std::string mark = watchdog::owner_entry();
        tree_.take_crash_handlers(mark.data(), mark.size());
    }
    hand_over(from);
}

void BrowserProcesses::hand_over(int from) {
    tree_.each_live(from, [](const Held& h, Role role) {
        if (role != Role::Helper) watchdog::watch(h, role);
    });
}

pid_t BrowserProcesses::driver_pid() const {
    std::lock_guard<std::mutex> lock(m_);
    return tree_.live(Role::Driver);
}

pid_t BrowserProcesses::browser_pid() const {
    std::lock_guard<std::mutex> lock(m_);
    return tree_.live(Role::Browser);
}

void BrowserProcesses::end(double wait_seconds, double term_grace) {
    std::lock_guard<std::mutex> lock(m_);
    end_tree(tree_, wait_seconds, term_grace);
}

}  // namespace tavix::platform
