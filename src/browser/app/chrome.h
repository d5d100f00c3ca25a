// The App's browser start on the persistent profile folder, and its quit at a Stop.
#pragma once

#include <optional>
#include <string>

#include "browser/session.h"
#include "core/app_core.h"

namespace tavix::browser {

struct LaunchOptions;

// The launch options of a start on `profile_path` (rows in their fixed order).
LaunchOptions chrome_launch_options(const std::string& profile_path, const std::optional<std::string>& user_agent,
                                    bool headless);

// Starts Chrome on the profile folder `dir` of the working folder through the
// App's launcher, masks what pages see, and returns the session. A profile
// folder made by this call prints the login notice.
SessionPtr ucselenium(AppCore& app, const std::string& dir, const std::optional<std::string>& user_agent = std::nullopt,
                      bool headless = false);
// ucselenium on the profile folder named by `profil`.
SessionPtr chrome(AppCore& app, bool headless = false);

// Stop steps 4 and 5: the browser in `driver`, if any, is quit and `driver`
// emptied; then stop_state is set. A quit that fails leaves both as they
// were, so the next press of Run/Stop runs the stop again.
void quit_browser_and_stop(AppCore& app);

}  // namespace tavix::browser
