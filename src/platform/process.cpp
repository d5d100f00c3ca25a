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
#include <set>
#include <sstream>
#include <thread>

#include "base/errors.h"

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

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw OSError("cannot start " + program + ": " + std::strerror(rc));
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
    auto st = read_stat(pid);
    return st && live_state(st->state);
}

bool reap_if_ended(pid_t child) {
    int status = 0;
    pid_t r = ::waitpid(child, &status, WNOHANG);
    if (r == child) return true;
    if (r < 0 && errno == ECHILD) return true;
    return false;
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
        ::kill(*first, SIGTERM);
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
        for (pid_t sid : sids) ::kill(-sid, SIGKILL);
        for (pid_t p : left) ::kill(p, SIGKILL);
        nap(0.02);
    }
    for (pid_t sid : sids) reap_if_ended(sid);
}

}  // namespace tavix::platform
