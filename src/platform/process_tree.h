// A browser's processes, each held so that no other process can be taken
// for it, and ended as one.
//
// What belongs to a browser is told by what a process is and who started
// it, never by a number alone:
// - ChromeDriver and Chrome, started here (platform/process.h) and held by a
//   pidfd from their first moment;
// - Chrome, when ChromeDriver started it: a child of the held ChromeDriver;
// - Chrome, when what was started is a wrapper (a script named chromium that
//   runs Chrome without exec): the wrapper's child that is a browser's main
//   process (no "--type=") on the same profile folder ("--user-data-dir=")
//   and runs another executable than the wrapper (not a fork of it, such as
//   a subshell). The wrapper is ended with the rest;
// - Chrome's helpers (zygotes, renderers, the GPU and utility processes):
//   descendants of the held Chrome whose every ancestor up to it runs one of
//   Chrome's own executables (a file in the folder of Chrome's executable).
//   An app that Chrome starts (a viewer for a download, a mail client) runs
//   another executable: neither it nor anything it starts is taken, and a
//   browser started from such an app is not taken either;
// - Chrome's crash handlers, which leave its process tree at once
//   (take_crash_handlers, called by the program right after a start): Chrome
//   starts each with one end of a socket pair ("--initial-client-fd=N") and
//   keeps the other, so a crash handler of this Chrome is a process whose
//   connection's other end Chrome holds (or, for the handler that watches
//   the handler, a handler taken before it). It also runs an executable from
//   Chrome's folder, carries this program's mark in its environment and
//   started no earlier than Chrome. Another Chromium, and its own crash
//   handlers, are never taken, even when started from an app of this Chrome.
//
// Held means: by a pidfd where the kernel has them, so that a signal reaches
// that process or none, even once its number has gone to another; without
// pidfds, by the number and the start time, checked before every signal.
//
// Nothing here allocates, so that the watchdog (platform/watchdog.h), a fork
// of the program, uses the same code after the fork.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tavix::platform {

struct Held {
    int fd = -1;                   // pidfd, or -1 where the kernel has none
    pid_t pid = 0;
    unsigned long long start = 0;  // start time, clock ticks after boot
};

// Takes hold of the live process with this number; false when there is none.
// `ended_too`: also of one that has ended and was not collected (a child of
// this process that ended at once).
bool hold(pid_t pid, Held& out, bool ended_too = false);
// True until the held process has ended (a zombie has ended).
bool held_alive(const Held& h);
// Sends the signal to the held process only; false when it has ended.
bool held_signal(const Held& h, int sig);
// Lets go of it: closes the pidfd.
void release(Held& h);
// The same process with a pidfd of its own; false when none could be made.
bool duplicate(const Held& h, Held& out);

enum class Role : unsigned char {
    Driver,   // ChromeDriver: its children are browsers
    Browser,  // Chrome's main process: see the helpers above
    Helper,   // a helper of a browser of the tree
    Extra,    // held and ended with the rest, nothing more (a crash handler, a wrapper)
};

class ProcessTree {
public:
    static constexpr int kCapacity = 512;

    ProcessTree() = default;
    ~ProcessTree() { clear(); }
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Adds a held process; the tree owns its pidfd from then on. A full tree
    // first lets go of its members that have ended; one full even of live
    // members closes the pidfd at once and returns false.
    bool add(const Held& h, Role role);
    // Takes the browsers that the held drivers started and the helpers of
    // every held browser, as they are now. Returns how many were added.
    int take_helpers();
    // Takes, as Extra, the crash handlers of every held browser (see
    // above); `mark` is the program's entry in their environment
    // ("NAME=value"). Returns how many were added. Where the kernel tells
    // no socket's other end, none is taken: they end by themselves once
    // Chrome has ended.
    int take_crash_handlers(const char* mark, size_t len);

    // The first live member of a role, or 0.
    pid_t live(Role role) const;
    bool browsers_alive() const;
    void signal_browsers(int sig);
    // Waits up to `seconds` for a browser to end (returns at once when none lives).
    void wait_browsers(double seconds) const;
    // Stops every live member, takes what they started meanwhile, and kills
    // them all; returns when none is left alive, or after about a second.
    void kill_all();
    // Lets go of the members that have ended, to make room.
    void forget_ended();
    void clear();
    int size() const { return count_; }
    // Calls f(held, role) for each live member from the `from`th on (in the
    // order they were added).
    template <class F>
    void each_live(int from, F&& f) const {
        for (int i = from; i < count_; ++i)
            if (held_alive(members_[i].held)) f(members_[i].held, members_[i].role);
    }

private:
    struct Member {
        Held held;
        Role role = Role::Extra;
        short browser = -1;  // the browser of a helper (whose executable is in its folder) or crash handler
    };
    int add_member(const Held& h, Role role, int browser);
    int live_index(pid_t pid) const;
    bool is_browser_below(int b, long pid) const;
    // True when browser `b`, or a crash handler taken for it, holds the socket.
    bool client_holds(int b, unsigned long long socket) const;
    Member members_[kCapacity];
    int count_ = 0;
};

// Ends a tree: waits up to `wait_seconds` for its browsers to end by
// themselves (they were asked to close), sends SIGTERM to those left and
// gives them `term_grace` seconds more (Chrome writes out its profile), all
// the while taking the helpers they start; then kills every member left.
// Never waits for a process to be collected: the program's children are
// collected in the background as they end (platform/process.h).
void end_tree(ProcessTree& tree, double wait_seconds, double term_grace);

}  // namespace tavix::platform
