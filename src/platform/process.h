// Child processes for the browser: started in a session of their own, held
// by a pidfd from their first moment (platform/process_tree.h), and each
// collected in the background the moment it ends, so that none is ever left
// a zombie, whoever ended it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process_tree.h"

namespace tavix::platform {

// Starts `program` with `args` (not counting the program itself) as a child in
// a new session and process group whose id is the child's pid, with `env_entry`
// ("NAME=value") added to the environment in place of any entry of that name.
// Standard input and output go to /dev/null. The child is collected the moment
// it ends, by whatever means. The caller owns the returned pidfd. Fails with
// an OSError naming the program.
Held spawn_in_new_session(const std::string& program, const std::vector<std::string>& args,
                          const std::string& env_entry = "");

// A TCP port on 127.0.0.1 that was free when asked.
int free_loopback_port();

// The full path of an executable: `name` itself when it holds a "/", else the
// first match on PATH; none when there is no such executable file.
std::optional<std::string> find_executable(const std::string& name);

}  // namespace tavix::platform
