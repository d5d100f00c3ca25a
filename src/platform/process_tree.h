// A browser's processes, each held so that no other process can be taken
// for it, and ended as one.
//
// What belongs to a browser is told by what a process is and who started
// it, never by a number alone:
// - ChromeDriver and Chrome, started here (platform/process.h) and held by a
//   pidfd from their first moment;
// - Chrome, when ChromeDriver started it: a child of the held ChromeDriver;
// - Chrome's helpers (zygotes, renderers, the GPU and utility processes):
//   descendants of the held Chrome whose every ancestor up to it runs one of
//   Chrome's own executables (a file in the folder of Chrome's executable).
//   An app that Chrome starts (a viewer for a download, a mail client) runs
//   another executable: neither it nor anything it starts is taken, and a
//   browser started from such an app is not taken either;
// - Chrome's crash handlers, which leave its process tree at once: processes
//   that carry this program's mark in their environment, run an executable
//   from Chrome's folder and started after Chrome (take_marked, called by the
//   program right after a start), unless a marked ancestor of theirs runs
//   another executable (then an app started them).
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
    Extra,    // held and ended with the rest, nothing more (a crash handler)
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
    // Takes, as Extra, every live process that carries `mark` (an entry of
    // its environment, "NAME=value"), runs an executable from the folder of
    // a held browser and started no earlier than that browser, unless an
    // ancestor that carries the mark runs another executable (an app that
    // Chrome started, and that started one of Chrome's executables).
    int take_marked(const char* mark, size_t len);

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
        short browser = -1;  // the member whose folder a helper's executable must be in
    };
    int add_member(const Held& h, Role role, int browser);
    int live_index(pid_t pid) const;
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
