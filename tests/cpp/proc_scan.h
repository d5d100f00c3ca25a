// What the process table shows, for tests that check which processes are left.
// A process may end at any moment, also while one of its files is read: it
// is then gone, never an error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace tavix::testing {

// The whole of /proc/<pid>/<leaf>; empty when the process is gone, also when
// it ended while it was read.
inline std::string proc_file(pid_t pid, const char* leaf) {
    std::string out;
    int fd = ::open(("/proc/" + std::to_string(pid) + "/" + leaf).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) out.clear();
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// Calls f(number) for each entry of a /proc folder named by a number; a
// folder that is gone (its process ended) has none.
template <class F>
void each_numbered(const std::string& folder, F&& f) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) f(std::stoi(name));
    }
}

// Calls f(pid) for every process in the table.
template <class F>
void each_pid(F&& f) {
    each_numbered("/proc", f);
}

// What each open descriptor of the process is ("socket:[N]",
// "anon_inode:[pidfd]", a path), by its number.
inline std::vector<std::pair<int, std::string>> open_files(pid_t pid) {
    std::vector<std::pair<int, std::string>> out;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    each_numbered(folder, [&](int fd) {
        std::error_code ec;
        auto what = std::filesystem::read_symlink(folder + "/" + std::to_string(fd), ec);
        if (!ec) out.emplace_back(fd, what.string());
    });
    return out;
}

// The fields of /proc/<pid>/stat after the name: state, parent, group, session.
struct ProcStat {
    char state = '-';  // '-' when the process is gone
    pid_t ppid = 0, pgrp = 0, session = 0;
};

inline ProcStat proc_stat(pid_t pid) {
    std::string line = proc_file(pid, "stat");
    ProcStat st;
    auto paren = line.rfind(')');
    if (paren == std::string::npos) return st;
    std::istringstream rest(line.substr(paren + 1));
    if (!(rest >> st.state >> st.ppid >> st.pgrp >> st.session)) return ProcStat{};
    return st;
}

// State letter and parent of a process; '-' when it is gone.
inline std::pair<char, pid_t> proc_state(pid_t pid) {
    ProcStat st = proc_stat(pid);
    return {st.state, st.ppid};
}

// True when the process is a child of this one that ended and was never collected.
inline bool zombie_child(pid_t pid) {
    auto [state, ppid] = proc_state(pid);
    return state == 'Z' && ppid == ::getpid();
}

// The live processes whose command line holds `text`, and (when asked) every
// child of this process left uncollected.
inline std::vector<pid_t> processes_with(const std::string& text, bool with_zombie_children = false) {
    std::vector<pid_t> out;
    each_pid([&](pid_t pid) {
        std::string cmd = proc_file(pid, "cmdline");
        char state = proc_state(pid).first;
        bool live = state != 'Z' && state != '-';
        if ((!text.empty() && live && cmd.find(text) != std::string::npos) || (with_zombie_children && zombie_child(pid)))
            out.push_back(pid);
    });
    return out;
}

// Live (not zombie) processes whose session id is `sid`.
inline std::vector<pid_t> session_members(pid_t sid) {
    std::vector<pid_t> out;
    if (sid <= 0) return out;
    each_pid([&](pid_t pid) {
        ProcStat st = proc_stat(pid);
        if (st.session == sid && st.state != 'Z' && st.state != 'X' && st.state != '-') out.push_back(pid);
    });
    return out;
}

// Other work on the machine that starts and ends short processes all the
// while, as a parallel build does: a few shell loops, ended with the object,
// or with this process however it ends.
class ProcessChurn {
public:
    explicit ProcessChurn(int loops = 3) {
        std::string loop = "while kill -0 " + std::to_string(::getpid()) + " 2>/dev/null; do sleep 0.001 & wait; done";
        for (int i = 0; i < loops; ++i) {
            char sh[] = "sh", c[] = "-c";
            char* argv[] = {sh, c, loop.data(), nullptr};
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
            posix_spawnattr_t attr;
            posix_spawnattr_init(&attr);
            posix_spawnattr_setpgroup(&attr, 0);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
            pid_t pid = 0;
            if (::posix_spawnp(&pid, "sh", &quiet, &attr, argv, environ) == 0) loops_.push_back(pid);
            posix_spawnattr_destroy(&attr);
            posix_spawn_file_actions_destroy(&quiet);
        }
    }
    ~ProcessChurn() {
        for (pid_t pid : loops_) ::kill(-pid, SIGKILL);
        for (pid_t pid : loops_) ::waitpid(pid, nullptr, 0);
    }
    ProcessChurn(const ProcessChurn&) = delete;
    ProcessChurn& operator=(const ProcessChurn&) = delete;

private:
    std::vector<pid_t> loops_;
};

}  // namespace tavix::testing
