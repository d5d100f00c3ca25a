// Against real headless Chromium and ChromeDriver, with pages served on
// loopback by a small server inside the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "browser/app/chrome.h"
#include "browser/app/page_helpers.h"
#include "browser/launch.h"
#include "browser/webdriver.h"
#include "engine/worker.h"
#include "fakes.h"
#include "platform/files.h"
#include "platform/process.h"
#include "proc_scan.h"

using namespace tavix;
using namespace tavix::browser;
using namespace tavix::testing;
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

double since(steady::time_point t) { return std::chrono::duration<double>(steady::now() - t).count(); }

// Serves fixed pages; "/hang" answers only when the server stops.
class PageServer {
public:
    std::map<std::string, std::string> pages;

    PageServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 64);
        accept_thread_ = std::thread([this] { accept_loop(); });
    }
    ~PageServer() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        accept_thread_.join();
        for (auto& t : workers_) t.join();
        ::close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Waits until the path has been asked for, at most `seconds`.
    bool asked_for(const std::string& path, double seconds) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::duration<double>(seconds), [&] {
            return std::find(asked_.begin(), asked_.end(), path) != asked_.end();
        });
    }

private:
    void accept_loop() {
        for (;;) {
            {
                std::lock_guard<std::mutex> l(m_);
                if (stop_) return;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::lock_guard<std::mutex> l(m_);
            workers_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(int c) {
        std::string req;
        char buf[4096];
        // Chrome opens connections ahead of use: wait for a request as long as the server runs.
        while (req.find("\r\n\r\n") == std::string::npos) {
            {
                std::lock_guard<std::mutex> l(m_);
                if (stop_) break;
            }
            pollfd p{c, POLLIN, 0};
            int r = ::poll(&p, 1, 100);
            if (r < 0) break;
            if (r == 0) continue;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        if (req.find("\r\n\r\n") == std::string::npos) {
            ::close(c);
            return;
        }
        auto sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
        std::string path = sp1 == std::string::npos ? "/" : req.substr(sp1 + 1, sp2 - sp1 - 1);
        {
            std::lock_guard<std::mutex> l(m_);
            asked_.push_back(path);
        }
        cv_.notify_all();
        if (path == "/hang") {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [this] { return stop_; });
            ::close(c);
            return;
        }
        auto it = pages.find(path);
        std::string body = it == pages.end() ? "not found" : it->second;
        std::string head = std::string(it == pages.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        std::string all = head + body;
        ::send(c, all.data(), all.size(), MSG_NOSIGNAL);
        ::close(c);
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread accept_thread_;
    std::vector<std::thread> workers_;
    std::vector<std::string> asked_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
};

const char* kFormPage = R"(<!doctype html><html><head><title>form</title></head><body>
<a id="link" href="/other">other</a>
<button id="btn" onclick="this.textContent='clicked'">press</button>
<input id="name" type="text">
<div id="box" style="position:absolute;left:40px;top:120px;width:300px;height:200px;background:#ccc">box</div>
<iframe id="frame" src="/inner" style="position:absolute;left:0;top:400px;width:300px;height:100px"></iframe>
<script>
window.events = [];
const box = document.getElementById('box');
for (const kind of ['mousedown', 'mouseup', 'dblclick'])
  box.addEventListener(kind, e => window.events.push([kind, e.offsetX, e.offsetY, performance.now()]));
</script></body></html>)";

// Processes that belong to a launch: in the sessions of its processes, or
// naming its profile folder; and any child of this process left uncollected.
std::vector<pid_t> leftovers(const std::vector<pid_t>& sids, const std::string& marker) {
    std::vector<pid_t> out = processes_with(marker, true);
    for (pid_t sid : sids)
        for (pid_t p : session_members(sid)) out.push_back(p);
    return out;
}

class TempDir {
public:
    TempDir() {
        path = fs::temp_directory_path() /
               ("tavix-live-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;

private:
    static inline int counter_ = 0;
};

LaunchOptions headless_options(const fs::path& profile) {
    LaunchOptions o = chrome_launch_options(profile.string(), std::nullopt, true);
    handle_prefs(o, profile.string());
    return o;
}

// A headless browser of its own on the profile folder `profile` (made here),
// started apart from the driver or by it.
std::shared_ptr<WebDriverSession> launch_alone(const fs::path& profile, bool use_subprocess) {
    fs::create_directories(profile);
    return std::dynamic_pointer_cast<WebDriverSession>(
        ChromeLauncher().launch(headless_options(profile), "/nonexistent", 100, use_subprocess, false));
}

// One browser shared by the cases of a run, started the way the App starts it.
class LiveBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        old_cwd_ = fs::current_path();
        fs::current_path(dir_->path);
        fx_ = new Fixture;
        Services s = fx_->services();
        s.launcher = std::make_shared<ChromeLauncher>();
        app_ = new AppCore(s);
        app_->attrs.set("chromeversion", 100);
        app_->attrs.set("profil", "Selenium");
        app_->attrs.set("timeout", 20);
        server_ = new PageServer;
        server_->pages["/form"] = kFormPage;
        server_->pages["/inner"] = "<html><body><p id='inside'>inside the frame</p></body></html>";
        server_->pages["/other"] = "<html><head><title>other</title></head><body>second</body></html>";
        server_->pages["/slow"] = "<html><body><p id='early'>early</p><img src='/hang'></body></html>";
        server_->pages["/probe"] = "<html><body><canvas id='c'></canvas></body></html>";
        session_ = chrome(*app_, /*headless=*/true);
        app_->set_driver(session_);
    }
    static void TearDownTestSuite() {
        auto wd = std::dynamic_pointer_cast<WebDriverSession>(session_);
        std::vector<pid_t> sids{wd->driver_pid(), wd->browser_pid()};
        session_->quit();
        EXPECT_TRUE(leftovers(sids, (dir_->path / "Selenium").string()).empty());
        session_.reset();
        delete app_;
        delete fx_;
        delete server_;
        fs::current_path(old_cwd_);
        delete dir_;
    }
    Session& s() { return *session_; }
    Element one(const std::string& xpath) {
        auto found = s().find_xpath(xpath);
        EXPECT_EQ(found.size(), 1u) << xpath;
        return found.at(0);
    }

    static inline TempDir* dir_ = nullptr;
    static inline fs::path old_cwd_;
    static inline Fixture* fx_ = nullptr;
    static inline AppCore* app_ = nullptr;
    static inline PageServer* server_ = nullptr;
    static inline SessionPtr session_;
};

}  // namespace

TEST_F(LiveBrowser, ElementCommandsAndScripts) {
    EXPECT_NE(fx_->console->out.find("Đăng nhập tiktok"), std::string::npos);
    s().navigate(server_->url("/form"));
    EXPECT_TRUE(s().find_xpath("//*[@id='nothing']").empty());

    Element btn = one("//button[@id='btn']");
    EXPECT_EQ(s().text(btn), "press");
    s().click(btn);
    EXPECT_EQ(s().text(btn), "clicked");

    Element input = one("//input[@id='name']");
    s().click(input);
    EXPECT_EQ(s().active_element(), input);
    s().send_keys(input, "xin chào");
    EXPECT_EQ(s().execute_script("return arguments[0].value;", {element_arg(input)}), "xin chào");

    EXPECT_EQ(s().attribute(one("//a"), "href"), std::optional<std::string>("/other"));
    EXPECT_EQ(s().attribute(btn, "data-missing"), std::nullopt);

    Rect r = s().rect(one("//div[@id='box']"));
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 200);
    EXPECT_EQ(r.x, 40);

    json found = s().execute_script("return [document.getElementById('box'), arguments[0].id, 7];", {element_arg(btn)});
    ASSERT_TRUE(found.is_array());
    EXPECT_EQ(as_element(found[0]), one("//div[@id='box']"));
    EXPECT_EQ(found[1], "btn");
    EXPECT_EQ(found[2], 7);
    // A result shaped like a protocol error is the script's result all the same;
    // only a script that throws is an error.
    EXPECT_EQ(s().execute_script("return {error: 'x', message: 'y'};"), (json{{"error", "x"}, {"message", "y"}}));
    try {
        s().execute_script("throw new Error('from the page');");
        ADD_FAILURE() << "a throwing script must fail";
    } catch (const BrowserError& e) {
        EXPECT_EQ(e.code, "javascript error");
    }

    try {
        s().click(Element{"no-such-element-id"});
        ADD_FAILURE() << "a stale reference must fail";
    } catch (const BrowserError& e) {
        EXPECT_FALSE(e.code.empty());
    }
}

TEST_F(LiveBrowser, PointerDoubleClickAtOffsetAndPressHoldRelease) {
    s().navigate(server_->url("/form"));
    Element box = one("//div[@id='box']");
    using K = PointerStep::Kind;
    s().perform({{K::MoveTo, box, std::make_pair(30, 40)}, {K::DoubleClick}});
    json ev = s().execute_script("return window.events;");
    ASSERT_EQ(ev.size(), 5u) << ev.dump();
    EXPECT_EQ(ev[4][0], "dblclick");
    EXPECT_NEAR(ev[4][1].get<double>(), 30, 1);
    EXPECT_NEAR(ev[4][2].get<double>(), 40, 1);

    s().execute_script("window.events = [];");
    s().perform({{K::MoveTo, box, std::make_pair(250, 10)}, {K::Down}});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(s().execute_script("return window.events.length;"), 1);  // still held
    s().perform({{K::Up}});
    ev = s().execute_script("return window.events;");
    ASSERT_EQ(ev.size(), 2u) << ev.dump();
    EXPECT_EQ(ev[0][0], "mousedown");
    EXPECT_NEAR(ev[0][1].get<double>(), 250, 1);
    EXPECT_EQ(ev[1][0], "mouseup");
    EXPECT_GE(ev[1][3].get<double>() - ev[0][3].get<double>(), 350);
}

TEST_F(LiveBrowser, FramesTabsAndCookies) {
    s().navigate(server_->url("/form"));
    EXPECT_TRUE(s().find_xpath("//p[@id='inside']").empty());
    s().switch_to_frame(one("//iframe"));
    EXPECT_EQ(s().text(one("//p[@id='inside']")), "inside the frame");
    s().switch_to_frame(std::nullopt);
    EXPECT_EQ(s().find_xpath("//button").size(), 1u);

    auto first = s().window_handles();
    ASSERT_EQ(first.size(), 1u);
    s().execute_script("window.open(arguments[0]);", {server_->url("/other")});
    auto both = s().window_handles();
    ASSERT_EQ(both.size(), 2u);
    std::string second = both[0] == first[0] ? both[1] : both[0];
    s().switch_to_window(second);
    s().wait_for_presence("//body[text()='second']", 60);
    EXPECT_EQ(s().execute_script("return document.title;"), "other");
    s().close_window();
    s().switch_to_window(first[0]);
    EXPECT_EQ(s().window_handles().size(), 1u);
    EXPECT_EQ(s().execute_script("return document.title;"), "form");

    s().delete_all_cookies();
    s().add_cookie(json{{"name", "sid"}, {"value", "abc"}, {"path", "/"}});
    s().add_cookie(json{{"name", "lang"}, {"value", "vi"}, {"path", "/"}, {"httpOnly", true}});
    json read = s().cookies();
    ASSERT_EQ(read.size(), 2u) << read.dump();
    // The records as read go back in unchanged.
    s().delete_all_cookies();
    EXPECT_TRUE(s().cookies().empty());
    for (const auto& c : read) s().add_cookie(c);
    json again = s().cookies();
    ASSERT_EQ(again.size(), 2u);
    std::map<std::string, std::string> values;
    for (const auto& c : again) values[c["name"]] = c["value"];
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"sid", "abc"}, {"lang", "vi"}}));
    EXPECT_EQ(s().execute_script("return document.cookie;"), "sid=abc");  // httpOnly stays hidden
}

// Without the timer the page runs into ChromeDriver's page-load limit (300 s).
// (The timer's own figure is checked on the script's text.)
TEST_F(LiveBrowser, PageStopTimerEndsAPageThatNeverFinishes) {
    app_->attrs.set("timeout", 2);
    auto t = steady::now();
    open_with_page_stop(*app_, server_->url("/slow"));
    double took = since(t);
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 60);
    EXPECT_EQ(s().find_xpath("//p[@id='early']").size(), 1u);
    app_->attrs.set("timeout", 20);
}

// The upper bounds are far below what a wait in the wrong unit, or one that
// ignores its limit or a match, would take.
TEST_F(LiveBrowser, ImplicitWaitAndWaitForPresence) {
    s().navigate(server_->url("/form"));
    s().set_implicit_wait(5);
    auto t = steady::now();
    EXPECT_TRUE(s().find_xpath("//nothing").empty());
    double took = since(t);
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 30);
    s().set_implicit_wait(300);
    t = steady::now();
    EXPECT_EQ(s().find_xpath("//button").size(), 1u);  // a match is not waited for
    EXPECT_LT(since(t), 60);
    s().set_implicit_wait(0);

    t = steady::now();
    EXPECT_THROW(s().wait_for_presence("//nothing", 0.6), TimeoutError);
    EXPECT_LT(since(t), 60);
    s().execute_script("setTimeout(() => document.body.insertAdjacentHTML('beforeend', '<i id=late></i>'), 300);");
    EXPECT_NO_THROW(s().wait_for_presence("//i[@id='late']", 60));
}

namespace {

// What a page in the current tab sees of the browser.
json what_a_page_sees(Session& s) {
    return s.execute_script(R"(
        const gl = document.getElementById('c').getContext('webgl');
        const info = gl && gl.getExtension('WEBGL_debug_renderer_info');
        return {
          webgl: !!info,
          webdriver: navigator.webdriver === true,
          languages: navigator.languages,
          platform: navigator.platform,
          vendor: navigator.vendor,
          ua: navigator.userAgent,
          glVendor: info ? gl.getParameter(info.UNMASKED_VENDOR_WEBGL) : null,
          glRenderer: info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : null,
        };)");
}

// `webgl`: the browser draws WebGL (a visible browser on a virtual screen has none).
void expect_masked(const json& seen, bool webgl = true) {
    EXPECT_EQ(seen["webdriver"], false);
    EXPECT_EQ(seen["languages"], json::array({"en-US", "en"}));
    EXPECT_EQ(seen["platform"], "Win32");
    EXPECT_EQ(seen["vendor"], "Google Inc.");
    if (webgl) {
        EXPECT_EQ(seen["glVendor"], "Intel Inc.");
        EXPECT_EQ(seen["glRenderer"], "Intel Iris OpenGL Engine");
    }
    EXPECT_EQ(seen["ua"].get<std::string>().find("Headless"), std::string::npos) << seen["ua"];
}

// Pages of three jobs in a row, each in the tab the job step left for it.
// The WebGL strings are checked when `webgl_required` or when the browser draws WebGL.
void expect_masked_in_every_job_tab(AppCore& app, const std::string& probe_url, bool webgl_required) {
    Session& s = *app.driver();
    for (int job = 0; job < 3; ++job) {
        SCOPED_TRACE("job " + std::to_string(job));
        s.navigate(probe_url);
        json seen = what_a_page_sees(s);
        expect_masked(seen, webgl_required || seen["webgl"] == true);
        s.switch_to_window(s.window_handles().at(0));
        engine::replace_used_tab(app);
        ASSERT_EQ(s.window_handles().size(), 1u);
    }
}

}  // namespace

TEST_F(LiveBrowser, WhatAPageSees) {
    s().navigate(server_->url("/probe"));
    expect_masked(what_a_page_sees(s()));
}

TEST_F(LiveBrowser, PagesInTheTabOfEachNextJobSeeTheSameValues) {
    expect_masked_in_every_job_tab(*app_, server_->url("/probe"), /*webgl=*/true);
}

// A visible browser, as the worker starts it first (on a virtual screen here).
TEST(LiveVisible, PagesInTheTabOfEachNextJobSeeTheSameValues) {
    if (!platform::env("DISPLAY")) GTEST_SKIP() << "no display for a visible browser";
    PageServer server;
    server.pages["/probe"] = "<html><body><canvas id='c'></canvas></body></html>";
    TempDir dir;
    fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path);
    Fixture fx;
    Services services = fx.services();
    services.launcher = std::make_shared<ChromeLauncher>();
    AppCore app(services);
    app.attrs.set("chromeversion", 100);
    app.attrs.set("profil", "Selenium");
    app.set_driver(chrome(app, /*headless=*/false));
    // Without a GPU the virtual screen gives a visible browser no WebGL.
    expect_masked_in_every_job_tab(app, server.url("/probe"), /*webgl=*/false);
    app.driver()->quit();
    fs::current_path(old_cwd);
}

// Each of these starts a browser of its own.
TEST(LiveQuit, QuitEndsEverythingAlsoWhileACommandIsInFlight) {
    PageServer server;
    server.pages["/p"] = "<html><body>p</body></html>";
    TempDir dir;
    fs::path profile = dir.path / "prof";
    auto session = launch_alone(profile, true);
    ASSERT_TRUE(session);
    std::vector<pid_t> sids{session->driver_pid(), session->browser_pid()};
    ASSERT_GT(sids[0], 0);
    ASSERT_GT(sids[1], 0);
    session->navigate(server.url("/p"));

    // A navigation that never ends, quit from another thread meanwhile.
    std::atomic<bool> failed{false};
    std::thread worker([&] {
        try {
            session->navigate(server.url("/hang"));
        } catch (const BrowserError&) {
            failed = true;
        }
    });
    ASSERT_TRUE(server.asked_for("/hang", 60));  // the navigation is under way
    auto t = steady::now();
    session->quit();
    EXPECT_LT(since(t), 60);  // a quit that waited for the navigation would take its 300 s limit
    worker.join();
    EXPECT_TRUE(failed);
    EXPECT_TRUE(leftovers(sids, profile.string()).empty());

    // A command after the quit fails at once, without asking the driver.
    try {
        session->find_xpath("//a");
        ADD_FAILURE() << "a command after the quit must fail";
    } catch (const BrowserError& e) {
        EXPECT_STREQ(e.what(), "invalid session id: the browser was closed");
    }
    EXPECT_NO_THROW(session->quit());
}

TEST(LiveQuit, ChromeKilledGivesErrorsAndQuitLeavesNothing) {
    TempDir dir;
    fs::path profile = dir.path / "prof";
    // The driver starts Chrome this time.
    auto session = launch_alone(profile, false);
    ASSERT_TRUE(session);
    // Chrome is ChromeDriver's child, in its session.
    EXPECT_EQ(proc_state(session->browser_pid()).second, session->driver_pid());
    EXPECT_EQ(session->execute_script("return navigator.webdriver === true;"), false);
    pid_t chrome = session->browser_pid();
    ASSERT_GT(chrome, 0);
    ::kill(chrome, SIGKILL);
    auto t = steady::now();
    EXPECT_THROW(session->execute_script("return 1;"), BrowserError);
    EXPECT_LT(since(t), 60);  // not the 330 s limit of a command
    std::vector<pid_t> sids{session->driver_pid()};
    session->quit();
    EXPECT_TRUE(leftovers(sids, profile.string()).empty());
}

// A Stop quits the browser on the window's thread: the quit holds it a few
// seconds at most, also when Chrome hangs (stopped here), so that it neither
// closes when asked nor ends with SIGTERM.
TEST(LiveQuit, AQuitOfAHungChromeHoldsItsCallerOnlyAFewSeconds) {
    TempDir dir;
    fs::path profile = dir.path / "prof";
    auto session = launch_alone(profile, true);
    ASSERT_TRUE(session);
    std::vector<pid_t> sids{session->driver_pid(), session->browser_pid()};
    ASSERT_EQ(::kill(session->browser_pid(), SIGSTOP), 0);
    auto t = steady::now();
    session->quit();
    // Asked to close (2 s), then SIGTERM and its grace (2.5 s), then killed:
    // a slow machine stays well within this, eight times either wait does not.
    EXPECT_LT(since(t), 12);
    auto deadline = steady::now() + std::chrono::seconds(30);
    while (!leftovers(sids, profile.string()).empty() && steady::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(leftovers(sids, profile.string()).empty());
}

TEST(LiveQuit, BadStartsNameWhatIsMissingAndLeaveNothing) {
    TempDir dir;
    fs::path profile = dir.path / "prof";
    fs::create_directories(profile);
    int taken_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(taken_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(taken_fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(taken_fd, 1);
    int taken = ntohs(a.sin_port);

    struct Case {
        ChromeLauncherConfig config;
        bool use_subprocess;
        std::string message;
    } cases[] = {
        {{"chromium", "/nonexistent/chromedriver", 0, 30}, true, "ChromeDriver not found"},
        {{"/nonexistent/chromium", "chromedriver", 0, 30}, true, "Chrome not found"},
        {{"chromium", "chromedriver", taken, 30}, true, "port " + std::to_string(taken) + " taken"},
        {{"chromium", "chromedriver", taken, 30}, false, "port " + std::to_string(taken) + " taken"},
    };
    for (const auto& c : cases) {
        ChromeLauncher launcher(c.config);
        try {
            launcher.launch(headless_options(profile), "/nonexistent", 100, c.use_subprocess, false);
            ADD_FAILURE() << "started with " << c.message;
        } catch (const BrowserError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(leftovers({}, profile.string()).empty()) << c.message;
        EXPECT_TRUE(leftovers({}, "--port=" + std::to_string(taken)).empty()) << c.message;
    }
    ::close(taken_fd);
}

TEST(LiveQuit, ProfileKeepsALoginCookieAcrossQuitAndRelaunch) {
    PageServer server;
    server.pages["/p"] = "<html><body>p</body></html>";
    TempDir dir;
    fs::path profile = dir.path / "prof";
    fs::create_directories(profile);
    ChromeLauncher launcher;
    auto first = launcher.launch(headless_options(profile), "/nonexistent", 100, true, false);
    first->navigate(server.url("/p"));
    long long expiry = static_cast<long long>(std::time(nullptr)) + 3600;
    first->add_cookie(json{{"name", "login"}, {"value", "kept"}, {"path", "/"}, {"expiry", expiry}});
    first->quit();

    auto second = launcher.launch(headless_options(profile), "/nonexistent", 100, true, false);
    second->navigate(server.url("/p"));
    EXPECT_EQ(second->execute_script("return document.cookie;"), "login=kept");
    second->quit();
}
