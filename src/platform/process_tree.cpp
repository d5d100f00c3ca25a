#include "platform/process_tree.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

// System calls and /proc only, on memory of the caller's stack: see the header.

namespace tavix::platform {

namespace {

// ---- /proc ---------------------------------------------------------------------

char* append_number(char* out, long n) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// "/proc/<pid>/<leaf>", and "/<n>" after it when `n` is given (a descriptor in "fd").
void proc_path(char* out, long pid, const char* leaf, long n = -1) {
    for (const char* s = "/proc/"; *s; ++s) *out++ = *s;
    out = append_number(out, pid);
    *out++ = '/';
    for (const char* s = leaf; *s; ++s) *out++ = *s;
    if (n >= 0) {
        *out++ = '/';
        out = append_number(out, n);
    }
    *out = '\0';
}

int open_proc(long pid, const char* leaf) {
    char path[64];
    proc_path(path, pid, leaf);
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

struct Stat {
    char state = '?';
    long ppid = 0;
    unsigned long long start = 0;
};

bool live_state(char s) { return s != 'Z' && s != 'X' && s != 'x'; }

// "pid (name) state ppid pgrp session ... starttime(22) ..."; the name may
// hold blanks and parentheses, the fields after it are numbers.
bool read_stat(long pid, Stat& st) {
    int fd = open_proc(pid, "stat");
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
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
    // fields 4 (ppid) to 22 (starttime)
    for (int field = 4; field <= 22; ++field) {
        while (*p == ' ') ++p;
        bool negative = *p == '-';
        if (negative) ++p;
        if (*p < '0' || *p > '9') return false;
        unsigned long long v = 0;
        while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<unsigned long long>(*p++ - '0');
        if (field == 4) st.ppid = negative ? -static_cast<long>(v) : static_cast<long>(v);
        if (field == 22) st.start = v;
    }
    return true;
}

// The path of the process's executable; false when it cannot be read.
bool executable(long pid, char* out, size_t size) {
    char path[64];
    proc_path(path, pid, "exe");
    ssize_t n = ::readlink(path, out, size - 1);
    if (n <= 0) return false;
    out[n] = '\0';
    // an executable replaced since it started (an upgrade) reads "... (deleted)"
    const char deleted[] = " (deleted)";
    const ssize_t dl = sizeof deleted - 1;
    if (n > dl) {
        bool same = true;
        for (ssize_t i = 0; i < dl; ++i)
            if (out[n - dl + i] != deleted[i]) same = false;
        if (same) out[n - dl] = '\0';
    }
    return true;
}

// The folder of the process's executable ("/usr/lib/chromium"), without a
// trailing "/"; false when it cannot be read.
bool exe_folder(long pid, char* out, size_t size) {
    if (!executable(pid, out, size)) return false;
    char* slash = nullptr;
    for (char* p = out; *p; ++p)
        if (*p == '/') slash = p;
    if (!slash || slash == out) return false;
    *slash = '\0';
    return true;
}

bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// True when the process's environment holds exactly `entry` as one of its entries.
bool marked(long pid, const char* entry, size_t len) {
    int fd = open_proc(pid, "environ");
    if (fd < 0) return false;
    char buf[4096];
    size_t pos = 0;    // characters of `entry` matched in the current entry
    bool same = true;  // the current entry matches so far
    bool found = false;
    bool any = false;
    while (!found) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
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
    return found || (any && same && pos == len);
}

bool starts_with(const char* text, const char* prefix) {
    while (*prefix && *text == *prefix) ++text, ++prefix;
    return *prefix == '\0';
}

// What a Chromium command line says of its process.
struct Args {
    bool typed = false;         // "--type=...": a helper, not a browser's main process
    bool has_profile = false;   // "--user-data-dir=..." with a value short enough to keep
    char profile[1024] = {};
    long client_fd = -1;        // "--initial-client-fd=N": a crash handler's connection to its client
};

void note_arg(Args& a, const char* arg, bool whole) {
    if (starts_with(arg, "--type=")) a.typed = true;
    if (starts_with(arg, "--user-data-dir=")) {
        const char* value = arg + sizeof "--user-data-dir=" - 1;
        a.has_profile = whole;
        size_t i = 0;
        for (; whole && value[i] && i + 1 < sizeof a.profile; ++i) a.profile[i] = value[i];
        a.profile[i] = '\0';
    }
    if (starts_with(arg, "--initial-client-fd=")) {
        const char* digits = arg + sizeof "--initial-client-fd=" - 1;
        long fd = 0;
        for (; *digits >= '0' && *digits <= '9' && fd < 1000000; ++digits) fd = fd * 10 + (*digits - '0');
        if (*digits == '\0' && digits != arg + sizeof "--initial-client-fd=" - 1) a.client_fd = fd;
    }
}

// Reads the process's command line, argument by argument; false when it
// cannot be read (the process is gone).
bool read_args(long pid, Args& a) {
    int fd = open_proc(pid, "cmdline");
    if (fd < 0) return false;
    char buf[4096];
    char arg[sizeof a.profile + 32];
    size_t len = 0;
    bool whole = true;  // the argument fits in `arg`
    bool any = false;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        any = true;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\0') {
                arg[len] = '\0';
                note_arg(a, arg, whole);
                len = 0;
                whole = true;
            } else if (len + 1 < sizeof arg) {
                arg[len++] = buf[i];
            } else {
                whole = false;
            }
        }
    }
    ::close(fd);
    if (len > 0) {
        arg[len] = '\0';
        note_arg(a, arg, whole);
    }
    return any;
}

// The inode of the socket that the process holds as descriptor `fd`; false
// when that is no socket.
bool socket_at(long pid, long fd, unsigned long long& inode) {
    char path[96];
    proc_path(path, pid, "fd", fd);
    char link[64];
    ssize_t len = ::readlink(path, link, sizeof link - 1);
    if (len <= 0) return false;
    link[len] = '\0';
    if (!starts_with(link, "socket:[")) return false;
    unsigned long long v = 0;
    const char* p = link + sizeof "socket:[" - 1;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<unsigned long long>(*p - '0');
    if (*p != ']') return false;
    inode = v;
    return true;
}

struct Dirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Calls f(number) for each entry of a /proc folder whose name is a number.
template <class F>
void each_number(const char* folder, F&& f) {
    int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buf[8192];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const Dirent64*>(buf + off);
            off += d->d_reclen;
            const char* s = d->d_name;
            if (*s < '0' || *s > '9') continue;
            long number = 0;
            for (; *s >= '0' && *s <= '9'; ++s) number = number * 10 + (*s - '0');
            if (*s == '\0') f(number);
        }
    }
    ::close(dir);
}

template <class F>
void each_process(F&& f) {
    each_number("/proc", [&](long pid) {
        if (pid > 0) f(pid);
    });
}

// True when the process holds the socket with this inode.
bool holds_socket(long pid, unsigned long long inode) {
    char folder[64];
    proc_path(folder, pid, "fd");
    bool found = false;
    each_number(folder, [&](long fd) {
        unsigned long long held;
        if (!found && socket_at(pid, fd, held) && held == inode) found = true;
    });
    return found;
}

// The inode of the socket at the other end of a connected local socket, as
// the kernel's socket diagnostics tell it; false when it has none or the
// kernel does not tell.
bool unix_peer(unsigned long long inode, unsigned long long& peer) {
    int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return false;
    struct {
        nlmsghdr head;
        unix_diag_req req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = AF_UNIX;
    ask.req.udiag_states = ~0u;
    ask.req.udiag_ino = static_cast<__u32>(inode);
    ask.req.udiag_show = UDIAG_SHOW_PEER;
    ask.req.udiag_cookie[0] = ~0u;  // no cookie: look the socket up by its inode
    ask.req.udiag_cookie[1] = ~0u;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    if (inode <= 0xffffffffull &&
        ::sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof ask) {
        alignas(nlmsghdr) char reply[1024];
        ssize_t n;
        do {
            n = ::recv(nl, reply, sizeof reply, 0);
        } while (n < 0 && errno == EINTR);
        auto* h = reinterpret_cast<nlmsghdr*>(reply);
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            auto* msg = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
            int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
            for (auto* attr = reinterpret_cast<rtattr*>(msg + 1); RTA_OK(attr, left); attr = RTA_NEXT(attr, left)) {
                if (attr->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attr) >= sizeof(__u32)) {
                    __u32 v;
                    __builtin_memcpy(&v, RTA_DATA(attr), sizeof v);
                    peer = v;
                    found = msg->udiag_ino == inode && v != 0;
                }
            }
        }
    }
    ::close(nl);
    return found;
}

// ---- pidfds ----------------------------------------------------------------------

int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int pidfd_send(int fd, int sig) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
#else
    (void)fd;
    (void)sig;
    errno = ENOSYS;
    return -1;
#endif
}

double now_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void nap(double seconds) {
    timespec t{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

bool hold(pid_t pid, Held& out, bool ended_too) {
    Stat before;
    if (pid <= 0 || !read_stat(pid, before) || (!ended_too && !live_state(before.state))) return false;
    int fd = pidfd_open(pid);
    if (fd < 0 && errno != ENOSYS) return false;  // gone meanwhile
    // The number still names the process that was read: the same start time,
    // and (with a pidfd) the held process still lives, so it had the number.
    Stat after;
    if (!read_stat(pid, after) || after.start != before.start || (!ended_too && !live_state(after.state)) ||
        (fd >= 0 && pidfd_send(fd, 0) != 0)) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    out = Held{fd, pid, before.start};
    return true;
}

bool held_alive(const Held& h) {
    if (h.pid <= 0) return false;
    if (h.fd >= 0) {
        pollfd p{h.fd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, 0);
        } while (r < 0 && errno == EINTR);
        return r == 0;  // readable once the process has ended
    }
    Stat st;
    return read_stat(h.pid, st) && st.start == h.start && live_state(st.state);
}

bool held_signal(const Held& h, int sig) {
    if (h.pid <= 0) return false;
    if (h.fd >= 0) return pidfd_send(h.fd, sig) == 0;
    // Without a pidfd: the number is checked right before the signal.
    if (!held_alive(h)) return false;
    return ::kill(h.pid, sig) == 0;
}

void release(Held& h) {
    if (h.fd >= 0) ::close(h.fd);
    h = Held{};
}

bool duplicate(const Held& h, Held& out) {
    if (h.fd < 0) {
        out = h;
        return h.pid > 0;
    }
    int fd = ::fcntl(h.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    out = Held{fd, h.pid, h.start};
    return true;
}

// ---- the tree ----------------------------------------------------------------------

int ProcessTree::add_member(const Held& h, Role role, int browser) {
    if (count_ == kCapacity) {
        Held lost = h;
        release(lost);
        return -1;
    }
    members_[count_] = Member{h, role, static_cast<short>(role == Role::Browser ? count_ : browser)};
    return count_++;
}

bool ProcessTree::add(const Held& h, Role role) {
    if (count_ == kCapacity) forget_ended();
    return add_member(h, role, -1) >= 0;
}

int ProcessTree::live_index(pid_t pid) const {
    for (int i = 0; i < count_; ++i)
        if (members_[i].held.pid == pid && held_alive(members_[i].held)) return i;
    return -1;
}

// True when the child of the held browser `b` is the browser itself: a
// browser's main process (no "--type=") on the same profile folder. What was
// started was then a wrapper (a script named chromium that runs Chrome
// without exec); Chrome starts no process of that kind itself.
bool ProcessTree::is_browser_below(int b, long pid) const {
    Args child;
    Args started;
    char exe[512];
    char started_exe[512];
    if (!read_args(pid, child) || child.typed || !child.has_profile || !executable(pid, exe, sizeof exe)) return false;
    const Held& h = members_[b].held;
    if (!read_args(h.pid, started) || !executable(h.pid, started_exe, sizeof started_exe) || !held_alive(h))
        return false;
    // A fork of the wrapper (a subshell) runs the wrapper's own executable.
    return started.has_profile && same_text(child.profile, started.profile) && !same_text(exe, started_exe);
}

int ProcessTree::take_helpers() {
    int added = 0;
    // One pass takes one more generation; Chrome's tree is a few deep.
    for (int pass = 0; pass < 16; ++pass) {
        int before = added;
        each_process([&](long pid) {
            if (live_index(static_cast<pid_t>(pid)) >= 0) return;
            Stat st;
            if (!read_stat(pid, st) || !live_state(st.state)) return;
            int parent = live_index(static_cast<pid_t>(st.ppid));
            if (parent < 0) return;
            const Member& p = members_[parent];
            Role role;
            int browser = -1;
            bool wrapped = false;  // the parent was a wrapper, and this is the browser
            char folder[512];
            char wanted[512];
            if (p.role == Role::Driver) {
                role = Role::Browser;  // ChromeDriver starts nothing but Chrome
            } else if (p.role == Role::Browser && is_browser_below(parent, pid)) {
                role = Role::Browser;
                wrapped = true;
            } else if (p.role == Role::Browser || p.role == Role::Helper) {
                browser = p.browser;
                const Held& b = members_[browser].held;
                // the browser's folder, read while it is known to be the browser
                if (!exe_folder(b.pid, wanted, sizeof wanted) || !held_alive(b)) return;
                if (!exe_folder(pid, folder, sizeof folder) || !same_text(folder, wanted)) return;
                role = Role::Helper;
            } else {
                return;
            }
            Held h;
            if (!hold(static_cast<pid_t>(pid), h)) return;
            // Still the same parent's child (the number was not taken anew
            // between the reading and the hold).
            Stat again;
            if (!read_stat(pid, again) || again.start != h.start || again.ppid != st.ppid ||
                !held_alive(p.held)) {
                release(h);
                return;
            }
            if (add_member(h, role, browser) < 0) return;
            ++added;
            // The wrapper is ended with the rest, after the browser.
            if (wrapped) members_[parent].role = Role::Extra;
        });
        if (added == before) break;
    }
    return added;
}

bool ProcessTree::client_holds(int b, unsigned long long socket) const {
    for (int i = 0; i < count_; ++i) {
        const Member& m = members_[i];
        bool client = i == b || (m.role == Role::Extra && m.browser == b);
        if (client && held_alive(m.held) && holds_socket(m.held.pid, socket) && held_alive(m.held)) return true;
    }
    return false;
}

int ProcessTree::take_crash_handlers(const char* mark, size_t len) {
    int added = 0;
    const int members = count_;
    for (int b = 0; b < members; ++b) {
        if (members_[b].role != Role::Browser || !held_alive(members_[b].held)) continue;
        char wanted[512];
        if (!exe_folder(members_[b].held.pid, wanted, sizeof wanted) || !held_alive(members_[b].held)) continue;
        const unsigned long long since = members_[b].held.start;
        // A pass takes the handlers whose client is already held: the
        // browser's handler first, then the handler that watches it.
        for (int pass = 0; pass < 4; ++pass) {
            int before = added;
            each_process([&](long pid) {
                if (live_index(static_cast<pid_t>(pid)) >= 0) return;
                Stat st;
                char folder[512];
                Args args;
                unsigned long long socket = 0;
                unsigned long long peer = 0;
                if (!read_stat(pid, st) || !live_state(st.state) || st.start < since) return;
                if (!exe_folder(pid, folder, sizeof folder) || !same_text(folder, wanted)) return;
                if (!marked(pid, mark, len) || !read_args(pid, args) || args.client_fd < 0) return;
                // Connected to this browser: its client's end of the socket is held here.
                if (!socket_at(pid, args.client_fd, socket) || !unix_peer(socket, peer) || !client_holds(b, peer))
                    return;
                Held h;
                if (!hold(static_cast<pid_t>(pid), h)) return;
                if (h.start != st.start) {
                    release(h);
                    return;
                }
                if (add_member(h, Role::Extra, b) >= 0) ++added;
            });
            if (added == before) break;
        }
    }
    return added;
}

pid_t ProcessTree::live(Role role) const {
    for (int i = 0; i < count_; ++i)
        if (members_[i].role == role && held_alive(members_[i].held)) return members_[i].held.pid;
    return 0;
}

bool ProcessTree::browsers_alive() const { return live(Role::Browser) != 0; }

void ProcessTree::signal_browsers(int sig) {
    for (int i = 0; i < count_; ++i)
        if (members_[i].role == Role::Browser) held_signal(members_[i].held, sig);
}

void ProcessTree::wait_browsers(double seconds) const {
    pollfd fds[16];
    nfds_t n = 0;
    bool by_number = false;  // a browser held without a pidfd is looked at again after a nap
    for (int i = 0; i < count_; ++i) {
        const Member& m = members_[i];
        if (m.role != Role::Browser || !held_alive(m.held)) continue;
        if (m.held.fd >= 0 && n < 16) fds[n++] = pollfd{m.held.fd, POLLIN, 0};
        else by_number = true;
    }
    if (n == 0 && !by_number) return;
    if (by_number) nap(seconds < 0.05 ? seconds : 0.05);
    else ::poll(fds, n, static_cast<int>(seconds * 1000));  // wakes when one ends
}

void ProcessTree::kill_all() {
    const double limit = now_seconds() + 1.0;
    for (;;) {
        // Stopped, none of them starts another process before the kill.
        for (int i = 0; i < count_; ++i) held_signal(members_[i].held, SIGSTOP);
        while (take_helpers() > 0)
            for (int i = 0; i < count_; ++i) held_signal(members_[i].held, SIGSTOP);
        for (int i = 0; i < count_; ++i) held_signal(members_[i].held, SIGKILL);
        bool left = false;
        for (int i = 0; i < count_; ++i)
            if (held_alive(members_[i].held)) left = true;
        if (!left || now_seconds() > limit) break;
        nap(0.01);
    }
}

void ProcessTree::forget_ended() {
    short moved[kCapacity];  // old index -> new index, -1 when let go
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        if (held_alive(members_[i].held)) {
            moved[i] = static_cast<short>(kept);
            members_[kept++] = members_[i];
        } else {
            moved[i] = -1;
            release(members_[i].held);
        }
    }
    for (int i = 0; i < kept; ++i) {
        Member& m = members_[i];
        if (m.browser < 0) continue;
        m.browser = moved[m.browser];
        // a helper whose browser has ended is still ended with the rest
        if (m.browser < 0 && m.role == Role::Helper) m.role = Role::Extra;
    }
    count_ = kept;
}

void ProcessTree::clear() {
    for (int i = 0; i < count_; ++i) release(members_[i].held);
    count_ = 0;
}

void end_tree(ProcessTree& tree, double wait_seconds, double term_grace) {
    tree.take_helpers();
    for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1) tree.signal_browsers(SIGTERM);
        const double deadline = now_seconds() + (phase == 0 ? wait_seconds : term_grace);
        while (tree.browsers_alive()) {
            double left = deadline - now_seconds();
            if (left <= 0) break;
            tree.wait_browsers(left < 0.1 ? left : 0.1);
            tree.take_helpers();
        }
        if (!tree.browsers_alive()) break;
    }
    tree.kill_all();
}

}  // namespace tavix::platform
