// Starting Chrome: the launch options, the profile preferences written before
// the start, the driver launcher seam and its real implementation (ChromeDriver
// and Chromium as child processes on loopback).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/session.h"

namespace tavix::browser {

// Launch options: ordered arguments, the headless flag, and experimental
// options (a JSON object; "prefs" maps dotted preference names to values).
struct LaunchOptions {
    std::vector<std::string> arguments;
    bool headless = false;
    json experimental = json::object();

    void add_argument(const std::string& argument) { arguments.push_back(argument); }
    void add_experimental_option(const std::string& name, json value) { experimental[name] = std::move(value); }
};

// The driver launcher: starts Chrome with the options through the driver and
// returns the session. `version` is the configured browser version,
// `use_subprocess` starts Chrome as a process of its own that the driver
// attaches to, `suppress_welcome` skips Chrome's first-run pages.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual SessionPtr launch(const LaunchOptions& options, const std::string& driver_path, long long version,
                              bool use_subprocess, bool suppress_welcome) = 0;
};

// The driver executable's path: the text of APPDATA ("None" when unset)
// followed by "\undetected_chromedriver\chromedriver.exe".
std::string driver_path();

// {"a": {"b": value}} from "a.b" and the value.
json undot_key(const std::string& key, const json& value);
// Merges `source` into `target`: objects key by key, anything else replaced;
// a key keeps the place where it first appeared.
void merge_prefs(json& target, const json& source);
// JSON text as the host runtime's json.dumps writes it by default: ", " and
// ": " as separators, no indentation, every non-ASCII character escaped.
std::string dumps_ascii(const json& value);

// Writes the "prefs" option as the profile's Default/Preferences (Latin-1)
// and removes it from the options. Without a "prefs" option nothing happens.
// Fails with an OSError when the folder or file cannot be written.
void handle_prefs(LaunchOptions& options, const std::string& userdir);

// The session with preferences: writes them first when options are given,
// then hands over to the launcher. `userdir` itself is not passed on.
SessionPtr chrome_with_prefs(Launcher& launcher, const std::string& userdir, std::optional<LaunchOptions> options,
                             const std::string& driver_path, long long version, bool use_subprocess,
                             bool suppress_welcome);

// Chrome's command line (without the program) for these options: every
// argument that holds several switches ("--a --b") split into one entry per
// switch, the headless switch, and the switches this platform needs.
std::vector<std::string> chrome_arguments(const LaunchOptions& options, bool suppress_welcome);

// Where the real launcher finds its programs, and its limits.
struct ChromeLauncherConfig {
    std::string browser = "chromium";        // a name on PATH or a path
    std::string fallback_driver = "chromedriver";  // used when the driver path holds no file
    int driver_port = 0;                     // 0: a free loopback port
    double start_limit = 30;                 // seconds for Chrome and ChromeDriver to come up
};

// The real launcher: ChromeDriver (and with use_subprocess Chrome too) as
// children in sessions of their own, on loopback. A failed start leaves no
// process behind and names what was missing.
class ChromeLauncher : public Launcher {
public:
    explicit ChromeLauncher(ChromeLauncherConfig config = {}) : config_(std::move(config)) {}
    SessionPtr launch(const LaunchOptions& options, const std::string& driver_path, long long version,
                      bool use_subprocess, bool suppress_welcome) override;

private:
    ChromeLauncherConfig config_;
};

// Quits every browser that this process started and that is still open
// (at the end of the process).
void quit_all_sessions();

}  // namespace tavix::browser
