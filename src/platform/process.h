// Child processes for the browser: started in a session of their own, so that
// every process they start in turn can be found again and ended with them;
// each collected the moment it ends, so none is ever left a zombie; and all
// ended by the watchdog (platform/watchdog.h) when the program ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tavix::platform {

// Starts `program` with `args` (not counting the program itself) as a child in
// a new session and process group whose id is the child's pid. Standard input
// and output go to /dev/null. The child carries the watchdog's mark in its
// environment (platform/watchdog.h), and is collected the moment it ends, by
// whatever means. Fails with an OSError naming the program.
pid_t spawn_in_new_session(const std::string& program, const std::vector<std::string>& args);

// A TCP port on 127.0.0.1 that was free when asked.
int free_loopback_port();

// The full path of an executable: `name` itself when it holds a "/", else the
// first match on PATH; none when there is no such executable file.
std::optional<std::string> find_executable(const std::string& name);

// Live (not zombie) processes whose session id is `sid`.
std::vector<pid_t> session_members(pid_t sid);
// The parent pid of a live process, or none.
std::optional<pid_t> parent_of(pid_t pid);
// Live (not zombie) children of `pid`.
std::vector<pid_t> children_of(pid_t pid);
// True when the process exists and is not a zombie.
bool is_alive(pid_t pid);

// Collects the exit of a child of this process if it has ended; true when it
// has (or is no child of ours any more).
bool reap_if_ended(pid_t child);
// Waits up to `seconds` for a child started here to have ended and been
// collected; true when it has.
bool wait_collected(pid_t child, double seconds);

// Ends every process of the given sessions: SIGTERM to `first` (when set), up
// to `grace_seconds` for it and every member but the other session leaders to
// end, then SIGKILL to whatever is
// left until none is alive (bounded). The leaders, children of this process,
// are collected before it returns. Safe to call for sessions that are already gone.
void end_sessions(const std::vector<pid_t>& sids, std::optional<pid_t> first, double grace_seconds);

}  // namespace tavix::platform
