#include "platform/browser_processes.h"

#include <signal.h>

#include "platform/process.h"
#include "platform/watchdog.h"

namespace tavix::platform {

void BrowserProcesses::start(const std::string& program, const std::vector<std::string>& args, Role role) {
    std::lock_guard<std::mutex> lock(m_);
    const std::string mark = watchdog::owner_entry();
    Held child = spawn_in_new_session(program, args, mark);
    int from = tree_.size();
    if (!tree_.add(child, role)) {
        // no room: cannot happen for one browser, but never leave it unheld
        Held again;
        if (hold(child.pid, again)) {
            held_signal(again, SIGKILL);
            release(again);
        }
        return;
    }
    hand_over(from);
}

void BrowserProcesses::start_driver(const std::string& program, const std::vector<std::string>& args) {
    start(program, args, Role::Driver);
}

void BrowserProcesses::start_browser(const std::string& program, const std::vector<std::string>& args) {
    start(program, args, Role::Browser);
}

void BrowserProcesses::take_started() {
    std::lock_guard<std::mutex> lock(m_);
    int from = tree_.size();
    tree_.take_helpers();
    const std::string mark = watchdog::owner_entry();
    tree_.take_marked(mark.data(), mark.size());
    hand_over(from);
}

void BrowserProcesses::take_helpers() {
    std::lock_guard<std::mutex> lock(m_);
    int from = tree_.size();
    tree_.take_helpers();
    hand_over(from);  // a browser that the driver started since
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
