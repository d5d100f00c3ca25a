// The watchdog that ends the browser processes of this program when the
// program ends, however it ends (a normal exit while a browser is being
// started, a crash, a kill).
//
// Why a process of its own: ChromeDriver and Chrome run in sessions of their
// own, and Chrome's crash handlers even leave Chrome's process tree, so
// nothing that happens to this process reaches them. A parent-death signal
// does not serve either: it follows the thread that started the child, and
// the worker threads that start browsers end while their browser lives on.
//
// How: the watchdog is forked at the first browser start and detached (it is
// no child of the program). It holds one end of a socket pair whose other
// end only the program holds: when the program is gone, by any road, the
// kernel closes that end and the watchdog reads the end of the stream. The
// program hands it, over that socket, every process it takes for a browser
// (ChromeDriver, Chrome, Chrome's crash handlers) as a pidfd, so the watchdog
// ends exactly those: it never looks a process up by a number or a mark. At
// the end it takes Chrome's helpers from Chrome's tree (platform/
// process_tree.h), sends Chrome SIGTERM, gives it kGrace seconds to write out
// its profile, kills whatever is left and ends itself.
//
// The program keeps a copy of what it handed over. A thread of the program
// waits on its end of the socket: when the watchdog is gone (killed), a new
// one is started at once and given everything that still runs.
//
// A fork of the program is not the program: the child lets go of the
// program's end of the socket and of the copies the moment it is made, so
// the watchdog sees the program go whatever the child does, and a child that
// starts a browser gets a watchdog of its own. The fork handlers also keep
// this module's lock from being inherited held.
//
// The forked watchdog runs only system calls on memory of its own stack: the
// program may have been inside malloc or any lock on another thread when it
// forked.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/process_tree.h"

namespace tavix::platform::watchdog {

// The name of the environment entry that marks the processes started for a browser.
inline constexpr const char* kOwnerVariable = "TAVIX_BROWSER_OWNER";

// Seconds that Chrome is given after SIGTERM once the program is gone.
inline constexpr double kGrace = 5.0;

// "TAVIX_BROWSER_OWNER=<value>" of this program instance: a value of its
// own, so that the crash handlers of its browsers are told from those of any
// other (process_tree.h, take_crash_handlers). A browser started by another
// copy of the program, even one started from this program's browser, carries
// that copy's own value.
std::string owner_entry();

// Hands a held process (a Driver, Browser or Extra) to the watchdog, which
// ends it when the program ends. Starts the watchdog when none runs. Fails
// with an OSError when no watchdog can be started.
void watch(const Held& h, Role role);

// The watchdog's process id, 0 when none runs (for tests and diagnostics).
pid_t running_pid();

}  // namespace tavix::platform::watchdog
