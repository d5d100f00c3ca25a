#include "platform/process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/errors.h"
#include "platform/watchdog.h"

extern char** environ;

namespace tavix::platform {

namespace {

struct ProcStat {
    pid_t pid = 0;
    char state = '?';
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
};

std::optional<ProcStat> read_stat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    // "pid (comm) state ppid pgrp session ..."; comm may hold blanks and parentheses.
    auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    ProcStat st;
    st.pid = pid;
    rest >> st.state >> st.ppid >> st.pgrp >> st.session;
    if (!rest) return std::nullopt;
    return st;
}

template <class F>
void for_each_process(F&& f) {
    DIR* d = ::opendir("/proc");
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (auto st = read_stat(static_cast<pid_t>(pid))) f(*st);
    }
    ::closedir(d);
}

bool live_state(char s) { return s != 'Z' && s != 'X' && s != 'x'; }

void nap(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The children started here. Each has a thread that waits for its end and
// collects it at once, so that no child is left a zombie whoever ended it (a
// quit, a kill from outside, a crash). The thread first waits without
// collecting (WNOWAIT) and collects under the lock, so that a pid is never
// signalled after it has been collected (when it may belong to another
// process already). The table and its lock are never destroyed: a waiting
// thread may wake while the program ends.
struct Child {
    bool ended = false;                          // collected
    std::chrono::steady_clock::time_point when;  // when it was collected
};
struct Children {
    std::mutex m;
    std::condition_variable ended_cv;
    std::map<pid_t, Child> ended;  // the children started here
};

Children& children() {
    static Children* c = new Children;
    return *c;
}

// Collects the child if it can be collected now; the caller holds the lock.
bool collect_locked(Children& c, pid_t pid, int options) {
    auto it = c.ended.find(pid);
    if (it == c.ended.end()) return true;
    if (it->second.ended) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, options);
    } while (r < 0 && errno == EINTR);
    if (r == pid || (r < 0 && errno == ECHILD)) {
        it->second = {true, std::chrono::steady_clock::now()};
        c.ended_cv.notify_all();
        return true;
    }
    return false;
}

void watch_child(pid_t pid) {
    Children& c = children();
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(c.m);
    collect_locked(c, pid, 0);
}

void register_child(pid_t pid) {
    Children& c = children();
    {
        std::lock_guard<std::mutex> lock(c.m);
        // Children collected a while ago are forgotten (a quit asks about its
        // children within seconds of their end).
        auto long_ago = std::chrono::steady_clock::now() - std::chrono::minutes(1);
        std::erase_if(c.ended, [&](const auto& e) { return e.second.ended && e.second.when < long_ago; });
        c.ended[pid] = Child{};
    }
    try {
        std::thread(watch_child, pid).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child is collected when it is next asked about.
    }
}

// Sends a signal to a process group led by one of our children, unless that
// child has been collected (its number may be another process's by now).
void signal_group(pid_t leader, int sig) {
    Children& c = children();
    std::lock_guard<std::mutex> lock(c.m);
    auto it = c.ended.find(leader);
    if (it != c.ended.end() && it->second.ended) return;
    ::kill(-leader, sig);
}

}  // namespace

pid_t spawn_in_new_session(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Sockets and files of this process are none of the child's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // Default signal handling and mask in the child, in a session of its own.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The mark by which the watchdog finds the child, and all it starts, when the program is gone.
    std::string owner = watchdog::owner_entry();
    const std::string prefix = std::string(watchdog::kOwnerVariable) + "=";
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) envp.push_back(*e);
    envp.push_back(owner.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw OSError("cannot start " + program + ": " + std::strerror(rc));
    register_child(pid);
    return pid;
}

int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw OSError(std::string("cannot open a socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        int err = errno;
        ::close(fd);
        throw OSError(std::string("cannot find a free loopback port: ") + std::strerror(err));
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::optional<std::string> find_executable(const std::string& name) {
    auto usable = [](const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (usable(name)) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        auto colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (usable(candidate)) return candidate;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

std::vector<pid_t> session_members(pid_t sid) {
    std::vector<pid_t> out;
    if (sid <= 0) return out;
    for_each_process([&](const ProcStat& st) {
        if (st.session == sid && live_state(st.state)) out.push_back(st.pid);
    });
    return out;
}

std::optional<pid_t> parent_of(pid_t pid) {
    auto st = read_stat(pid);
    if (!st || !live_state(st->state)) return std::nullopt;
    return st->ppid;
}

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    for_each_process([&](const ProcStat& st) {
        if (st.ppid == pid && live_state(st.state)) out.push_back(st.pid);
    });
    return out;
}

bool is_alive(pid_t pid) {
    {
        Children& c = children();
        std::lock_guard<std::mutex> lock(c.m);
        auto it = c.ended.find(pid);
        if (it != c.ended.end() && it->second.ended) return false;
    }
    auto st = read_stat(pid);
    return st && live_state(st->state);
}

bool reap_if_ended(pid_t child) {
    Children& c = children();
    std::lock_guard<std::mutex> lock(c.m);
    if (c.ended.count(child)) return collect_locked(c, child, WNOHANG);
    int status = 0;
    pid_t r = ::waitpid(child, &status, WNOHANG);
    return r == child || (r < 0 && errno == ECHILD);
}

bool wait_collected(pid_t child, double seconds) {
    Children& c = children();
    std::unique_lock<std::mutex> lock(c.m);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!collect_locked(c, child, WNOHANG)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        c.ended_cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

void end_sessions(const std::vector<pid_t>& sids, std::optional<pid_t> first, double grace_seconds) {
    auto members = [&] {
        std::set<pid_t> all;
        for (pid_t sid : sids) {
            reap_if_ended(sid);  // the session leaders are our children
            for (pid_t p : session_members(sid)) all.insert(p);
        }
        return all;
    };
    using clock = std::chrono::steady_clock;
    if (first && *first > 0) {
        // The main process gets the chance to end, and its helpers to finish
        // writing (the session leaders other than it never end by themselves).
        if (is_alive(*first)) ::kill(*first, SIGTERM);
        auto deadline = clock::now() + std::chrono::duration<double>(grace_seconds);
        std::set<pid_t> leaders(sids.begin(), sids.end());
        leaders.erase(*first);
        while (clock::now() < deadline) {
            reap_if_ended(*first);
            bool busy = false;
            for (pid_t p : members())
                if (!leaders.count(p)) busy = true;
            if (!busy) break;
            nap(0.02);
        }
    }
    // Whatever is left: killed, a few rounds in case one of them forked meanwhile.
    for (int round = 0; round < 250; ++round) {
        auto left = members();
        if (left.empty()) break;
        for (pid_t sid : sids) signal_group(sid, SIGKILL);
        for (pid_t p : left)
            if (is_alive(p)) ::kill(p, SIGKILL);
        nap(0.02);
    }
    // The leaders are our children: none is left a zombie. A leader that the
    // process table already shows as ended may still be finishing its other
    // threads, and can be collected only after them.
    for (pid_t sid : sids) {
        signal_group(sid, SIGKILL);
        wait_collected(sid, 5.0);
    }
}

}  // namespace tavix::platform
