#include "browser/app/chrome.h"

#include "browser/fingerprint.h"
#include "browser/launch.h"
#include "platform/files.h"

namespace tavix::browser {

namespace {
std::string forward_slashes(std::string s) {
    for (auto& c : s)
        if (c == '\\') c = '/';
    return s;
}
}  // namespace

LaunchOptions chrome_launch_options(const std::string& profile_path, const std::optional<std::string>& user_agent,
                                    bool headless) {
    LaunchOptions o;
    if (headless) o.headless = true;
    if (user_agent) o.add_argument("--user-agent=" + *user_agent);
    o.add_argument("--user-data-dir=" + forward_slashes(profile_path));
    o.add_argument("--window-size=600,1000");
    o.add_argument("--disable-popup-blocking");
    o.add_argument("--disable-user-media-security");
    o.add_argument("--mute-audio");
    o.add_experimental_option("prefs", json{{"profile.cookie_controls_mode", 1},
                                            {"credentials_enable_service", false},
                                            {"profile.password_manager_enabled", false}});
    // One entry holding two switches; the launcher passes both on to Chrome.
    o.add_argument("--no-first-run --password-store=basic");
    return o;
}

SessionPtr ucselenium(AppCore& app, const std::string& dir, const std::optional<std::string>& user_agent,
                      bool headless) {
    std::string working = platform::working_folder();
    std::string profile = platform::join(working, dir);
    // Not a packed bundle: the program's files are in the working folder.
    std::string files_folder = working;
    std::string driver = driver_path();
    bool new_profile = !platform::exists(profile);
    if (new_profile) platform::make_dirs(profile);
    LaunchOptions options = chrome_launch_options(profile, user_agent, headless);
    if (!app.services.launcher) throw Error("no browser launcher is configured");
    SessionPtr session = chrome_with_prefs(*app.services.launcher, forward_slashes(profile), std::move(options), driver,
                                           app.attrs.integer("chromeversion"), true, false);
    mask_fingerprint(*session, files_folder, {"en-US", "en"}, "Google Inc.", "Win32", "Intel Inc.",
                     "Intel Iris OpenGL Engine", true);
    if (new_profile) app.printcolor("Đăng nhập tiktok");
    return session;
}

SessionPtr chrome(AppCore& app, bool headless) { return ucselenium(app, app.attrs.text("profil"), std::nullopt, headless); }

void quit_browser_and_stop(AppCore& app) {
    if (auto session = app.driver()) {
        session->quit();
        app.set_driver(nullptr);
    }
    app.attrs.set("stop_state", true);
}

}  // namespace tavix::browser
