/*
 * Starts helper programs through posix_spawn in a new session, with standard streams on /dev/null,
 * signals reset and one environment entry replaced. Each child is held by a pidfd through hold and
 * duplicate. One hold is returned to the caller, who must release it, and a duplicate goes to a
 * detached thread that waits for and collects the child. Also asks the kernel for a free loopback
 * port and searches PATH for executables.
 */
#include "platform/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/errors.h"

extern char** environ;

namespace tavix::platform {

namespace {

#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif

// Waits for the child's end and collects it at once, so that no child is
// left a zombie whoever ended it (a quit, a kill from outside, a crash).
// Through its own pidfd: it never waits for a number that is no child of ours.
void collect_when_ended(Held child) {
    siginfo_t info{};
    if (child.fd >= 0) {
        // With a pidfd the wait names exactly the held child; EINTR restarts it and any other
        // failure ends the loop.
        while (::waitid(P_PIDFD, static_cast<id_t>(child.fd), &info, WEXITED) != 0 && errno == EINTR) {
        }
    } else {
        int status = 0;
        // Without a pidfd the child is awaited by its number, which stays its own until this
        // collection.
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The watcher owns its hold and closes its pidfd once the child is collected.
    release(child);
}

}  // namespace

Held spawn_in_new_session(const std::string& program, const std::vector<std::string>& args,
                          const std::string& env_entry) {
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into `all`, which must outlive the posix_spawn call below.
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

    // Example: "LANG=C" gives the prefix "LANG=", so every inherited "LANG=..." entry is dropped
    // and the copy appended. An entry without "=" gives an empty prefix, so the environment passes
    // unchanged and nothing is added.
    std::string entry = env_entry;
    const auto eq = entry.find('=');
    const std::string prefix = eq == std::string::npos ? std::string() : entry.substr(0, eq + 1);
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e)
        if (prefix.empty() || std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) envp.push_back(*e);
    if (!prefix.empty()) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw OSError("cannot start " + program + ": " + std::strerror(rc));
    // Uncollected, the child keeps its number: the hold cannot miss it.
    Held child;
    Held watched;
    // ended_too is true because the child may already have exited. The duplicate is the watcher's
    // own pidfd, separate from the caller's.
    if (!hold(pid, child, /*ended_too=*/true) || !duplicate(child, watched)) {
        int err = errno;
        ::kill(pid, SIGKILL);
        // The fd of -1 makes the collection wait by number, since no usable hold exists here.
        collect_when_ended(Held{-1, pid, 0});
        release(child);
        throw OSError("cannot hold " + program + ": " + std::strerror(err));
    }
    try {
        // The thread takes its own copy of `watched` and releases it when done.
        std::thread(collect_when_ended, watched).detach();
    } catch (const std::system_error& e) {
        // If no thread can start, the child is killed and collected here, so it never becomes a
        // zombie.
        held_signal(child, SIGKILL);
        collect_when_ended(watched);
        release(child);
        throw OSError("cannot watch " + program + ": " + e.what());
    }
    return child;
}

int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw OSError(std::string("cannot open a socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, read back by getsockname. Once the socket closes,
    // another process may take the port before the caller binds it.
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
    // An unset PATH falls back to a fixed list of folders.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        auto colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Empty PATH components, as in "a::b", are skipped rather than read as the current folder.
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (usable(candidate)) return candidate;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

}  // namespace tavix::platform
