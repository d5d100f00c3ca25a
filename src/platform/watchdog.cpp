#include "platform/watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "base/errors.h"

namespace tavix::platform::watchdog {

namespace {

// ---- the watchdog process: system calls on its own stack only ---------------

struct Dirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// "/proc/<pid>/<leaf>"
void proc_path(char* out, long pid, const char* leaf) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0);
    for (const char* s = "/proc/"; *s; ++s) *out++ = *s;
    while (n > 0) *out++ = digits[--n];
    *out++ = '/';
    for (const char* s = leaf; *s; ++s) *out++ = *s;
    *out = '\0';
}

struct Stat {
    char state = '?';
    long session = 0;
};

bool alive(const Stat& st) { return st.state != 'Z' && st.state != 'X' && st.state != 'x'; }

// "pid (name) state ppid pgrp session ..."; the name may hold blanks and
// parentheses, the fields after it are numbers.
bool read_stat(long pid, Stat& st) {
    char path[64];
    proc_path(path, pid, "stat");
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    char* p = nullptr;
    for (char* q = buf; *q; ++q)
        if (*q == ')') p = q;
    if (!p) return false;
    ++p;
    while (*p == ' ') ++p;
    if (!*p) return false;
    st.state = *p++;
    long field = 0;
    for (int i = 0; i < 3; ++i) {  // ppid, pgrp, session
        while (*p == ' ') ++p;
        bool negative = *p == '-';
        if (negative) ++p;
        if (*p < '0' || *p > '9') return false;
        long v = 0;
        while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
        field = negative ? -v : v;
    }
    st.session = field;
    return true;
}

// True when the process's environment holds exactly `entry` as one of its entries.
bool marked(long pid, const char* entry, size_t len) {
    char path[64];
    proc_path(path, pid, "environ");
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    size_t pos = 0;     // characters of `entry` matched in the current entry
    bool same = true;   // the current entry matches so far
    bool found = false;
    while (!found) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            char c = buf[i];
            if (c == '\0') {
                found = same && pos == len;
                pos = 0;
                same = true;
            } else if (same && pos < len && entry[pos] == c) {
                ++pos;
            } else {
                same = false;
            }
        }
    }
    ::close(fd);
    return found || (same && pos == len);
}

template <class F>
void each_process(F&& f) {
    int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buf[8192];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const Dirent64*>(buf + off);
            off += d->d_reclen;
            const char* s = d->d_name;
            if (*s < '1' || *s > '9') continue;
            long pid = 0;
            for (; *s >= '0' && *s <= '9'; ++s) pid = pid * 10 + (*s - '0');
            if (*s == '\0') f(pid);
        }
    }
    ::close(dir);
}

void nap_ms(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void end_marked(const char* entry, size_t len) {
    const long self = ::getpid();
    constexpr int kMaxSessions = 256;
    long sessions[kMaxSessions];
    int count = 0;
    auto ours = [&](long sid) {
        for (int i = 0; i < count; ++i)
            if (sessions[i] == sid) return true;
        return false;
    };
    // The session leaders (Chrome, ChromeDriver) are asked to end first, so
    // that Chrome writes out the profile with its login.
    each_process([&](long pid) {
        Stat st;
        if (pid == self || !read_stat(pid, st) || !alive(st) || st.session != pid || !marked(pid, entry, len)) return;
        if (count < kMaxSessions) sessions[count++] = pid;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    });
    for (int i = 0; i < 100; ++i) {  // two seconds at most
        bool left = false;
        for (int k = 0; k < count; ++k) {
            Stat st;
            if (read_stat(sessions[k], st) && alive(st) && st.session == sessions[k]) left = true;
        }
        if (!left) break;
        nap_ms(20);
    }
    // Whatever is left, marked or in their sessions, is killed (a few rounds,
    // in case one of them started another meanwhile).
    for (int round = 0; round < 250; ++round) {
        bool any = false;
        each_process([&](long pid) {
            Stat st;
            if (pid == self || !read_stat(pid, st) || !alive(st)) return;
            if (!ours(st.session) && !marked(pid, entry, len)) return;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            any = true;
        });
        if (!any) break;
        nap_ms(20);
    }
    ::_exit(0);
}

[[noreturn]] void run_watchdog(int fd, const char* entry, size_t len) {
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
    // Only the pipe stays open: the watchdog holds none of the program's
    // sockets, files or output pipes.
    if (fd != 3) {
        ::dup2(fd, 3);
        fd = 3;
    }
    int null = ::open("/dev/null", O_RDWR);
    for (int std_fd = 0; std_fd < 3 && null >= 0; ++std_fd) ::dup2(null, std_fd);
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
        for (int other = 4; other < 65536; ++other) ::close(other);
    char buf[64];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    end_marked(entry, len);
}

// ---- the program's side ---------------------------------------------------------

std::mutex m;
pid_t owner = 0;        // the process the entry and the pipe belong to
std::string entry_text;
int pipe_out = -1;      // write end; never written to

std::string make_entry() {
    std::random_device rd;
    unsigned long long nonce = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", nonce);
    return std::string(kOwnerVariable) + "=" + std::to_string(::getpid()) + "-" + hex;
}

bool watchdog_gone() {
    if (pipe_out < 0) return true;
    pollfd p{pipe_out, 0, 0};  // a pipe without a reader reports POLLERR
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

void start_watchdog() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw OSError(std::string("cannot start the browser watchdog: ") + std::strerror(errno));
    const char* entry = entry_text.c_str();
    size_t len = entry_text.size();
    // _Fork runs no fork handlers: the child touches nothing of the program's libraries.
    pid_t middle = ::_Fork();
    if (middle < 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw OSError(std::string("cannot start the browser watchdog: ") + std::strerror(err));
    }
    if (middle == 0) {
        ::close(fds[1]);
        if (::_Fork() != 0) ::_exit(0);  // the watchdog itself is no child of the program
        run_watchdog(fds[0], entry, len);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pipe_out = fds[1];
}

}  // namespace

std::string owner_entry() {
    std::lock_guard<std::mutex> lock(m);
    if (owner != ::getpid()) {
        // A fork of the program gets an entry and a watchdog of its own.
        if (pipe_out >= 0) ::close(pipe_out);
        pipe_out = -1;
        entry_text = make_entry();
        owner = ::getpid();
    }
    if (watchdog_gone()) {
        if (pipe_out >= 0) ::close(pipe_out);
        pipe_out = -1;
        start_watchdog();
    }
    return entry_text;
}

}  // namespace tavix::platform::watchdog
