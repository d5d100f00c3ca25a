// The launch path without a browser: preferences file, option list, driver
// path, the Chrome command line, the page-stop script, the click helper and
// the setup that every tab of a session gets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "browser/app/chrome.h"
#include "browser/app/page_helpers.h"
#include "browser/fingerprint.h"
#include "browser/launch.h"
#include "fake_browser.h"

using namespace tavix;
using namespace tavix::browser;
using namespace tavix::testing;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records the DevTools commands; every other command does nothing.
class RecordingSession : public Session {
public:
    std::vector<std::pair<std::string, json>> cdp_calls;
    std::function<void()> on_cdp;

protected:
    void do_navigate(const std::string&) override {}
    std::vector<Element> do_find_xpath(const std::string&) override { return {}; }
    void do_click(const Element&) override {}
    void do_send_keys(const Element&, const std::string&) override {}
    std::string do_text(const Element&) override { return {}; }
    std::optional<std::string> do_attribute(const Element&, const std::string&) override { return {}; }
    Rect do_rect(const Element&) override { return {}; }
    json do_execute_script(const std::string&, const std::vector<json>&) override { return nullptr; }
    void do_perform(const std::vector<PointerStep>&) override {}
    std::vector<std::string> do_window_handles() override { return {}; }
    std::string do_window_handle() override { return "tab-1"; }
    void do_switch_to_window(const std::string&) override {}
    void do_close_window() override {}
    void do_switch_to_frame(const std::optional<Element>&) override {}
    Element do_active_element() override { return {}; }
    json do_cookies() override { return json::array(); }
    void do_delete_all_cookies() override {}
    void do_add_cookie(const json&) override {}
    void do_set_implicit_wait(double) override {}
    Element do_wait_for_presence(const std::string&, double) override { return {}; }
    json do_cdp(const std::string& c, const json& p) override {
        if (on_cdp) on_cdp();
        cdp_calls.emplace_back(c, p);
        return json{{"identifier", "1"}};
    }
    void do_quit() override {}
};

// Records what it is given, and the preferences file as it stands then.
class RecordingLauncher : public Launcher {
public:
    struct Call {
        LaunchOptions options;
        std::string driver_path;
        long long version;
        bool use_subprocess, suppress_welcome;
        std::string preferences;  // empty when there was no file
    };
    std::vector<Call> calls;
    std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
    fs::path preferences_path;

    SessionPtr launch(const LaunchOptions& o, const std::string& d, long long v, bool sub, bool welcome) override {
        calls.push_back({o, d, v, sub, welcome, fs::exists(preferences_path) ? slurp(preferences_path) : ""});
        return session;
    }
};

class LaunchInTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("tavix-launch-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        const char* appdata = std::getenv("APPDATA");
        if (appdata) saved_appdata_ = appdata;
    }
    void TearDown() override {
        if (saved_appdata_) setenv("APPDATA", saved_appdata_->c_str(), 1);
        else unsetenv("APPDATA");
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path old_, dir_;
    std::optional<std::string> saved_appdata_;
};

const char* kPrefsBytes =
    R"({"profile": {"cookie_controls_mode": 1, "password_manager_enabled": false}, "credentials_enable_service": false})";

struct AppWithLauncher {
    Fixture fx;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    AppCore app{[&] {
        Services s = fx.services();
        s.launcher = launcher;
        return s;
    }()};
    AppWithLauncher() {
        app.attrs.set("chromeversion", 100);
        app.attrs.set("profil", "Selenium");
        launcher->preferences_path = fs::current_path() / "Selenium" / "Default" / "Preferences";
    }
};

}  // namespace

TEST_F(LaunchInTempFolder, NewProfileLaunchGivesTheFixedOptionsAndPreferences) {
    setenv("APPDATA", "C:\\Users\\u\\AppData\\Roaming", 1);
    AppWithLauncher a;
    // The notice comes after the masking: nothing printed yet when it is applied.
    a.launcher->session->on_cdp = [&] { EXPECT_EQ(a.fx.console->out, ""); };
    SessionPtr s = chrome(a.app, /*headless=*/true);
    EXPECT_EQ(s, a.launcher->session);

    ASSERT_EQ(a.launcher->calls.size(), 1u);
    const auto& call = a.launcher->calls[0];
    std::string profile = (dir_ / "Selenium").string();
    EXPECT_EQ(call.options.arguments,
              (std::vector<std::string>{"--user-data-dir=" + profile, "--window-size=600,1000",
                                        "--disable-popup-blocking", "--disable-user-media-security", "--mute-audio",
                                        "--no-first-run --password-store=basic"}));
    EXPECT_TRUE(call.options.headless);
    EXPECT_FALSE(call.options.experimental.contains("prefs"));  // the launcher never sees them
    EXPECT_EQ(call.driver_path, "C:\\Users\\u\\AppData\\Roaming\\undetected_chromedriver\\chromedriver.exe");
    EXPECT_EQ(call.version, 100);
    EXPECT_TRUE(call.use_subprocess);
    EXPECT_FALSE(call.suppress_welcome);
    EXPECT_EQ(call.preferences, kPrefsBytes);

    ASSERT_EQ(a.launcher->session->cdp_calls.size(), 1u);
    EXPECT_EQ(a.launcher->session->cdp_calls[0].first, "Page.addScriptToEvaluateOnNewDocument");
    std::string source = a.launcher->session->cdp_calls[0].second["source"];
    for (const char* part : {"\"en-US\",\"en\"", "\"Google Inc.\"", "\"Win32\"", "\"Intel Inc.\"",
                             "\"Intel Iris OpenGL Engine\"", "modernizr"})
        EXPECT_NE(source.find(part), std::string::npos) << part;
    EXPECT_NE(a.fx.console->out.find("Đăng nhập tiktok"), std::string::npos);
}

TEST_F(LaunchInTempFolder, ExistingProfileGetsDefaultFolderAndFreshPreferencesWithoutNotice) {
    fs::create_directories("Selenium");
    AppWithLauncher a;
    ucselenium(a.app, "Selenium", std::string("UA/1.0 (X11)"), false);
    EXPECT_TRUE(fs::is_directory(dir_ / "Selenium" / "Default"));
    EXPECT_EQ(a.fx.console->out, "");
    const auto& args = a.launcher->calls[0].options.arguments;
    EXPECT_EQ(args.front(), "--user-agent=UA/1.0 (X11)");
    EXPECT_FALSE(a.launcher->calls[0].options.headless);

    // A second launch replaces whatever Chrome wrote into the file meanwhile.
    std::ofstream(dir_ / "Selenium" / "Default" / "Preferences") << R"({"browser": {"has_seen_welcome_page": true}, "x": "é"})";
    ucselenium(a.app, "Selenium", std::nullopt, false);
    EXPECT_EQ(a.launcher->calls[1].preferences, kPrefsBytes);
    EXPECT_EQ(a.fx.console->out, "");
}

TEST_F(LaunchInTempFolder, ProfileFolderThatCannotBeMadeFailsBeforeTheLaunch) {
    std::ofstream("blocker") << "a file";
    AppWithLauncher a;
    EXPECT_THROW(ucselenium(a.app, "blocker/Selenium", std::nullopt, false), OSError);
    EXPECT_TRUE(a.launcher->calls.empty());
    EXPECT_EQ(a.fx.console->out, "");
}

TEST_F(LaunchInTempFolder, DriverPathWithAndWithoutAppdata) {
    unsetenv("APPDATA");
    EXPECT_EQ(driver_path(), "None\\undetected_chromedriver\\chromedriver.exe");
    setenv("APPDATA", "/home/u/data", 1);
    EXPECT_EQ(driver_path(), "/home/u/data\\undetected_chromedriver\\chromedriver.exe");
}

TEST_F(LaunchInTempFolder, HandlePrefsMergesDottedKeysAndRemovesThem) {
    fs::create_directories("p");
    struct Case {
        json prefs;
        std::string bytes;
    } cases[] = {
        {json{{"a.b.c", 1}}, R"({"a": {"b": {"c": 1}}})"},
        // a later plain value replaces an object; a key keeps its first place
        {json{{"a.x", 1}, {"b", 2}, {"a", 3}}, R"({"a": 3, "b": 2})"},
        {json{{"a", 3}, {"a.x", 1}}, R"({"a": {"x": 1}})"},
        {json{{"a.x.y", 1}, {"a.x.z", 2}, {"a.w", nullptr}}, R"({"a": {"x": {"y": 1, "z": 2}, "w": null}})"},
        {json{{"s", "Đăng \"x\"\n\t\\ 😀 \x7f"}, {"f", 0.5}, {"g", 1e16}, {"l", json::array({1, "b"})}},
         R"({"s": "\u0110\u0103ng \"x\"\n\t\\ \ud83d\ude00 \u007f", "f": 0.5, "g": 1e+16, "l": [1, "b"]})"},
        {json::object(), "{}"},
    };
    for (const auto& c : cases) {
        LaunchOptions o;
        o.add_experimental_option("prefs", c.prefs);
        o.add_experimental_option("other", 1);
        handle_prefs(o, "p");
        EXPECT_EQ(slurp("p/Default/Preferences"), c.bytes) << c.prefs.dump();
        EXPECT_EQ(o.experimental, (json{{"other", 1}}));
    }
}

TEST_F(LaunchInTempFolder, WithoutOptionsNoPreferencesAreWritten) {
    fs::create_directories("p");
    RecordingLauncher l;
    chrome_with_prefs(l, "p", std::nullopt, "d", 100, true, false);
    LaunchOptions no_prefs;
    chrome_with_prefs(l, "p", no_prefs, "d", 100, true, false);
    EXPECT_FALSE(fs::exists("p/Default"));
    EXPECT_EQ(l.calls.size(), 2u);
    // The Default folder is made one level deep only: the profile folder must exist.
    LaunchOptions o;
    o.add_experimental_option("prefs", json{{"a", 1}});
    EXPECT_THROW(handle_prefs(o, "missing"), OSError);
}

TEST(ChromeArguments, SplitsJoinedSwitchesAndAddsPlatformSwitches) {
    const char* old = std::getenv("TAVIX_TEST_TRUST_LOCAL_CERT");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    auto with = [](const std::vector<std::string>& args, const std::string& s) {
        return std::count(args.begin(), args.end(), s);
    };
    struct Case {
        const char* trust;
        bool headless;
    } cases[] = {{nullptr, false}, {"1", true}, {"0", false}};
    for (const auto& c : cases) {
        if (c.trust) setenv("TAVIX_TEST_TRUST_LOCAL_CERT", c.trust, 1);
        else unsetenv("TAVIX_TEST_TRUST_LOCAL_CERT");
        LaunchOptions o = chrome_launch_options("\\w\\Selenium", std::string("A (B; C) --x"), c.headless);
        auto args = chrome_arguments(o, false);
        EXPECT_EQ(with(args, "--no-first-run"), 1);
        EXPECT_EQ(with(args, "--password-store=basic"), 1);
        EXPECT_EQ(with(args, "--no-first-run --password-store=basic"), 0);
        EXPECT_EQ(with(args, "--user-data-dir=/w/Selenium"), 1);
        EXPECT_EQ(with(args, "--user-agent=A (B; C) --x"), 1);  // a value with blanks stays whole
        EXPECT_EQ(with(args, "--headless=new"), c.headless ? 1 : 0);
        EXPECT_EQ(with(args, "--no-sandbox"), ::geteuid() == 0 ? 1 : 0);
        for (const char* s : {"--disable-background-networking", "--disable-component-update",
                              "--disable-dev-shm-usage", "--mute-audio"})
            EXPECT_EQ(with(args, s), 1) << s;
        EXPECT_EQ(with(args, "--ignore-certificate-errors"), c.trust && std::string(c.trust) == "1" ? 1 : 0);
    }
    if (saved) setenv("TAVIX_TEST_TRUST_LOCAL_CERT", saved->c_str(), 1);
    else unsetenv("TAVIX_TEST_TRUST_LOCAL_CERT");
}

TEST(PageStop, ScriptTextAndRegistration) {
    EXPECT_EQ(page_stop_script(20), "setTimeout(function(){\n" + std::string(32, ' ') + "window.stop();\n" +
                                        std::string(28, ' ') + "}, 20000);");
    Fixture fx;
    AppCore app(fx.services());
    auto session = std::make_shared<RecordingSession>();
    app.set_driver(session);
    app.attrs.set("timeout", 20);
    json reply = pagetimeout(app);
    rmtimeout(app, reply);
    ASSERT_EQ(session->cdp_calls.size(), 2u);
    EXPECT_EQ(session->cdp_calls[0].first, "Page.addScriptToEvaluateOnNewDocument");
    std::string src = session->cdp_calls[0].second["source"];
    EXPECT_EQ(src.substr(src.size() - 10), "}, 20000);");
    EXPECT_EQ(session->cdp_calls[1], (std::pair<std::string, json>{"Page.removeScriptToEvaluateOnNewDocument", reply}));
}

TEST(ElementHelpers, ClickButtonSleepsOnlyBeforeAClick) {
    const std::string x = "//*[@id=\"b\"]";
    struct Case {
        bool present;
        double sleep;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, 1, {"find " + x}},
        {false, 0, {"find " + x}},
        {true, 1, {"find " + x, "sleep 1", "click b1"}},
        {true, 2.5, {"find " + x, "sleep 2.5", "click b1"}},
        {true, 0, {"find " + x, "click b1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.present) + " " + std::to_string(c.sleep));
        FakeApp p;
        if (c.present) p.session->show(x, {el("b1"), el("b2")});
        EXPECT_EQ(click_button(*p.app, x, c.sleep), c.present);
        EXPECT_EQ(p.session->lines(), c.lines);
    }
}

// What every tab must have (the masking) reaches a tab when the session first
// switches to it, before anything else is done there, and only once; a
// per-tab registration (the page-stop timer) stays with its tab.
TEST(EveryTab, SetupReachesEachTabAtItsFirstSwitchBeforeAnythingElse) {
    FakeSession s;
    s.handles = {"t1"};
    const json mask{{"source", "mask"}}, ua{{"userAgent", "ua"}};
    s.cdp_every_tab("Page.addScriptToEvaluateOnNewDocument", mask);
    s.cdp("Page.addScriptToEvaluateOnNewDocument", json{{"source", "stop"}});
    s.cdp_every_tab("Network.setUserAgentOverride", ua);
    s.handles = {"t1", "t2"};  // a tab opened by a page script
    s.switch_to_window("t2");
    s.navigate("https://a/");
    s.switch_to_window("t1");
    s.switch_to_window("t2");
    const std::string add = "cdp Page.addScriptToEvaluateOnNewDocument", set_ua = "cdp Network.setUserAgentOverride";
    EXPECT_EQ(s.lines(), (std::vector<std::string>{"window_handle", add, add, "window_handle", set_ua,
                                                   "switch_to_window t2", add, set_ua, "navigate https://a/",
                                                   "switch_to_window t1", "switch_to_window t2"}));
    EXPECT_EQ(s.log[6].args, mask);
    EXPECT_EQ(s.log[7].args, ua);

    // A setup added later reaches the tabs set up before at their next switch.
    s.log.clear();
    s.cdp_every_tab("Emulation.setLocaleOverride", json{{"locale", "en-US"}});
    s.switch_to_window("t1");
    s.switch_to_window("t2");
    EXPECT_EQ(s.lines(), (std::vector<std::string>{"window_handle", "cdp Emulation.setLocaleOverride",
                                                   "switch_to_window t1", "cdp Emulation.setLocaleOverride",
                                                   "switch_to_window t2"}));
}
