// The watchdog that ends the browser processes of this program when the
// program ends, however it ends (a normal exit while a browser is being
// started, a crash, a kill).
//
// Why a process of its own: ChromeDriver and Chrome run in sessions of their
// own (so that a quit can end everything they started), and Chrome's crash
// handlers even leave those sessions, so nothing that happens to this process
// reaches them. A parent-death signal does not serve either: it follows the
// thread that started the child, and the worker threads that start browsers
// end while their browser lives on.
//
// How: the watchdog is forked once, at the first browser start, and detached
// (it is no child of the program, so it never shows up as one). It holds the
// read end of a pipe whose write end only the program holds and never writes
// to: when the program is gone, by any road, the kernel closes that end and
// the watchdog reads EOF. Every process started for a browser carries an
// environment entry naming this program instance (owner_entry()); Chrome and
// ChromeDriver hand their environment down to everything they start. At EOF
// the watchdog asks the marked session leaders (Chrome, ChromeDriver) to end,
// gives them two seconds to write out the profile, then kills every marked
// process and every process of their sessions, and ends itself.
//
// The forked watchdog runs only system calls on memory of its own stack: the
// program may have been inside malloc or any lock on another thread when it
// forked.
#pragma once

#include <string>

namespace tavix::platform::watchdog {

// The name of the environment entry that marks processes started for a browser.
inline constexpr const char* kOwnerVariable = "TAVIX_BROWSER_OWNER";

// "TAVIX_BROWSER_OWNER=<value>" of this program instance. Makes sure the
// watchdog runs first (it is started again when it has gone). Fails with an
// OSError when no watchdog can be started.
std::string owner_entry();

}  // namespace tavix::platform::watchdog
