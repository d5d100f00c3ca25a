#include "platform/watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace tavix::platform::watchdog {

namespace {

// What goes over the socket for one process; its pidfd rides along.
struct Message {
    pid_t pid;
    unsigned long long start;
    Role role;
};

// ---- the watchdog process: system calls on its own stack only ---------------

[[noreturn]] void run_watchdog(int fd) {
    // Out of the program's session: a Ctrl+C or a hang-up of its terminal
    // ends the program, and the watchdog then sees it go.
    ::setsid();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int s : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) ::sigaction(s, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_NAME, "tavix-watchdog", 0, 0, 0);
    // Only the socket stays open: the watchdog holds none of the program's
    // sockets, files or output pipes (nor the pidfds it inherited: the
    // program hands them over again).
    if (fd != 3) {
        ::dup2(fd, 3);
        fd = 3;
    }
    int null = ::open("/dev/null", O_RDWR);
    for (int std_fd = 0; std_fd < 3 && null >= 0; ++std_fd) ::dup2(null, std_fd);
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
        for (int other = 4; other < 65536; ++other) ::close(other);

    ProcessTree tree;
    for (;;) {
        Message msg{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        iovec iov{&msg, sizeof msg};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &mh, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the program is gone
        int pidfd = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&pidfd, CMSG_DATA(c), sizeof pidfd);
        if (n != static_cast<ssize_t>(sizeof msg)) {
            if (pidfd >= 0) ::close(pidfd);
            continue;
        }
        tree.forget_ended();  // what ended since the last one needs no hold
        tree.add(Held{pidfd, msg.pid, msg.start}, msg.role);
    }
    end_tree(tree, 0, kGrace);
    ::_exit(0);
}

// ---- the program's side ---------------------------------------------------------

std::mutex m;
pid_t owner = 0;         // the process the entry and the socket belong to
std::string entry_text;
int sock = -1;           // the program's end
int watched_fd = -1;     // the monitor's copy of it, while it waits
pid_t running = 0;       // the watchdog's process
bool monitored = false;  // a thread waits for the watchdog to go
std::vector<std::pair<Held, Role>> handed;  // copies, for a watchdog started anew

std::string make_entry() {
    std::random_device rd;
    unsigned long long nonce = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", nonce);
    return std::string(kOwnerVariable) + "=" + std::to_string(::getpid()) + "-" + hex;
}

bool gone_locked() {
    if (sock < 0) return true;
    // The watchdog never writes: anything more to read means its end is closed.
    pollfd p{sock, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Lets go of the copies of processes that have ended.
void forget_ended_locked() {
    std::erase_if(handed, [](auto& e) {
        if (held_alive(e.first)) return false;
        release(e.first);
        return true;
    });
}

bool send_locked(const Held& h, Role role) {
    Message msg{h.pid, h.start, role};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec iov{&msg, sizeof msg};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    if (h.fd >= 0) {
        std::memset(control, 0, sizeof control);
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &h.fd, sizeof(int));
    }
    ssize_t n;
    do {
        n = ::sendmsg(sock, &mh, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof msg);
}

void start_locked() {
    if (sock >= 0) ::close(sock);
    sock = -1;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        throw OSError(std::string("cannot start the browser watchdog: ") + std::strerror(errno));
    // _Fork runs no fork handlers: the child touches nothing of the program's libraries.
    pid_t middle = ::_Fork();
    if (middle < 0) {
        int err = errno;
        ::close(sv[0]);
        ::close(sv[1]);
        throw OSError(std::string("cannot start the browser watchdog: ") + std::strerror(err));
    }
    if (middle == 0) {
        ::close(sv[0]);
        pid_t watchdog = ::_Fork();
        if (watchdog == 0) run_watchdog(sv[1]);
        // the watchdog itself is no child of the program; its number is the
        // one thing ever sent back
        ::send(sv[1], &watchdog, sizeof watchdog, MSG_NOSIGNAL);
        ::_exit(0);
    }
    ::close(sv[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    running = 0;
    pid_t started = 0;
    if (::recv(sv[0], &started, sizeof started, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof started) && started > 0)
        running = started;
    sock = sv[0];
    // What still runs goes to the new watchdog.
    forget_ended_locked();
    for (const auto& [h, role] : handed) send_locked(h, role);
}

// In a fork of the program: lets go of everything of the program's. The
// parent's processes are none of the child's business, and the child holding
// the program's end of the socket would keep the watchdog from seeing the
// program go.
void forget_parent_locked() {
    for (int* fd : {&sock, &watched_fd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    for (auto& e : handed) release(e.first);
    handed.clear();
    running = 0;
    monitored = false;  // the monitor thread is the parent's
    owner = 0;
}

// A fork never inherits the lock held by another thread, and the child lets
// go of the program's end at once, whatever it does next.
void before_fork() { m.lock(); }
void after_fork_in_parent() { m.unlock(); }
void after_fork_in_child() {
    if (owner != 0) forget_parent_locked();
    m.unlock();
}
[[maybe_unused]] const int fork_handlers = ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);

void monitor(pid_t for_owner);

void ensure_running_locked() {
    if (owner != ::getpid()) {
        // A fork of the program gets an entry and a watchdog of its own (a
        // fork made without the fork handlers lets go of the parent's here).
        forget_parent_locked();
        entry_text = make_entry();
        owner = ::getpid();
    }
    if (gone_locked()) start_locked();
    if (!monitored) {
        try {
            std::thread(monitor, owner).detach();
            monitored = true;
        } catch (const std::system_error&) {
            // No thread to spare: a gone watchdog is then found at the next start.
        }
    }
}

// Waits for the watchdog to go, and starts a new one at once.
void monitor(pid_t for_owner) {
    for (;;) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(m);
            if (owner != for_owner || sock < 0) {
                monitored = false;
                return;
            }
            fd = ::fcntl(sock, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                monitored = false;
                return;
            }
            watched_fd = fd;
        }
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(m);
        ::close(fd);
        watched_fd = -1;
        if (owner != for_owner) return;
        if (!gone_locked()) continue;
        try {
            start_locked();
        } catch (const std::exception&) {
            // Found again at the next browser start.
            monitored = false;
            return;
        }
    }
}

}  // namespace

pid_t running_pid() {
    std::lock_guard<std::mutex> lock(m);
    return owner == ::getpid() && !gone_locked() ? running : 0;
}

std::string owner_entry() {
    std::lock_guard<std::mutex> lock(m);
    if (owner != ::getpid()) ensure_running_locked();
    return entry_text;
}

void watch(const Held& h, Role role) {
    std::lock_guard<std::mutex> lock(m);
    ensure_running_locked();
    Held copy;
    if (!duplicate(h, copy)) throw OSError(std::string("cannot hand a process to the watchdog: ") + std::strerror(errno));
    forget_ended_locked();
    handed.emplace_back(copy, role);
    if (!send_locked(copy, role)) {
        // Gone meanwhile: a new one gets everything, this one included.
        start_locked();
    }
}

}  // namespace tavix::platform::watchdog
