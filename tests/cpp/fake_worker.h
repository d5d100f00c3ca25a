// Test helpers for the worker: a launcher that hands out fake browser
// sessions, an HTTP fake that answers by address (the services' stand-in in a
// few lines), and an App in a temporary working folder with the worker
// attributes a settings copy would set.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "browser/launch.h"
#include "core/run_control.h"
#include "engine/worker.h"
#include "fake_browser.h"

namespace tavix::testing {

// A session that also answers element attributes.
class WorkerSession : public FakeSession {
public:
    std::map<std::string, std::map<std::string, std::string>> attributes;  // element id -> name -> value

protected:
    std::optional<std::string> do_attribute(const browser::Element& e, const std::string& name) override {
        record({"attribute", e.id, name, {}});
        auto it = attributes.find(e.id);
        if (it == attributes.end() || !it->second.count(name)) return std::nullopt;
        return it->second.at(name);
    }
};

// Hands out fresh sessions (set up by `prepare`), recording each launch.
class FakeLauncher : public browser::Launcher {
public:
    std::vector<std::shared_ptr<WorkerSession>> launched;
    std::vector<bool> headless;
    std::function<void(WorkerSession&)> prepare;
    std::string fail;  // non-empty: every launch fails with this text
    std::function<void()> during;  // runs inside every launch, before it ends

    browser::SessionPtr launch(const browser::LaunchOptions& options, const std::string&, long long, bool,
                               bool) override {
        headless.push_back(options.headless);
        if (during) during();
        if (!fail.empty()) throw browser::BrowserError("session not created", fail);
        auto s = std::make_shared<WorkerSession>();
        if (prepare) prepare(*s);
        launched.push_back(s);
        return s;
    }
};

// Answers by route: the address without the service base, cut before the
// first "&" ("/api/?fields=profile", "/api/coin/?type=TIKTOK_LIKE_CACHE",
// "/logintoken.php"). A route answers from its list one call at a time and
// repeats its last answer; a route without answers fails like a dead service.
class RouteHttp : public HttpClient {
public:
    std::vector<HttpRequest> requests;
    std::map<std::string, std::deque<HttpResponse>> routes;
    std::map<std::string, std::function<HttpResponse(const HttpRequest&)>> handlers;

    static std::string route_of(const std::string& url) {
        size_t scheme = url.find("://");
        size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        std::string rest = path == std::string::npos ? "/" : url.substr(path);
        return rest.substr(0, rest.find('&'));
    }
    void reply(const std::string& route, std::vector<std::string> bodies) {
        auto& q = routes[route];
        q.clear();
        for (auto& b : bodies) q.push_back(HttpResponse{200, b, {}});
    }
    void reply(const std::string& route, const json& body) { reply(route, std::vector<std::string>{body.dump()}); }
    void handle(const std::string& route, std::function<HttpResponse(const HttpRequest&)> f) { handlers[route] = f; }
    // The routes asked, in order.
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(route_of(r.url));
        return out;
    }
    int count(const std::string& route) const {
        int n = 0;
        for (const auto& r : requests) n += route_of(r.url) == route;
        return n;
    }

protected:
    HttpResponse do_send(const HttpRequest& r) override {
        requests.push_back(r);
        std::string route = route_of(r.url);
        if (auto h = handlers.find(route); h != handlers.end()) return h->second(r);
        auto it = routes.find(route);
        if (it == routes.end() || it->second.empty()) throw ConnectionError("no service at " + route);
        HttpResponse out = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        return out;
    }
};

// A TDS job list of n like/follow jobs: ids "<tag>0".., links ".../video/<tag><i>".
inline std::string job_link(const std::string& tag, int i) {
    return "https://www.tiktok.com/@u/video/" + tag + std::to_string(i);
}
inline json tds_list(const std::string& tag, int n) {
    json data = json::array();
    for (int i = 0; i < n; ++i) data.push_back({{"id", tag + std::to_string(i)}, {"link", job_link(tag, i)}});
    return json{{"data", data}};
}

// The like job page: a like button (a press counts as done when the fake-like
// check is off), or no video at all.
inline const std::string like_button = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div/div[1]/div[1]/div[3]/button[1])";
inline const std::string follow_button =
    R"(//*[@id="app"]/div[2]/div[2]/div/div[1]/div[1]/div[2]/div/div[1]/button)";
inline const std::string liked_heart = R"x(//*[@filter="url(#LikeRedShadowColor_filter0_d)"])x";

// A timeline clock that can act during a sleep (a Stop pressed meanwhile).
class HookClock : public TimelineClock {
public:
    using TimelineClock::TimelineClock;
    std::function<void(double)> on_sleep;
    void sleep(double seconds) override {
        TimelineClock::sleep(seconds);
        if (on_sleep) on_sleep(seconds);
    }
};

// An App in a fresh working folder, the worker attributes set as after a
// settings copy and a start in Love mode on TDS. The browser in `driver` is
// `session`; the recovery's and the hand-off's browsers come from `launcher`.
class WorkerTest : public ::testing::Test {
protected:
    std::filesystem::path old_, dir_;
    Fixture fx;
    std::shared_ptr<WorkerSession> session = std::make_shared<WorkerSession>();
    std::shared_ptr<HookClock> clock = std::make_shared<HookClock>(session.get());
    std::shared_ptr<RouteHttp> http = std::make_shared<RouteHttp>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::unique_ptr<AppCore> app;
    engine::RunValues run;

    void SetUp() override {
        old_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("tavix-worker-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
        fx.clock = clock;
        Services s = fx.services();
        s.http = http;
        s.launcher = launcher;
        app = std::make_unique<AppCore>(s);
        reset_state();
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }

    // Construction's state (reading the job-id files now there) and the
    // attributes of a settings copy and a Love start.
    void reset_state() {
        app->init_state();
        app->set_driver(session);
        for (auto& [name, value] : std::vector<std::pair<std::string, json>>{
                 {"versions", "2.2.1"}, {"fake_react_check", false}, {"fake_followcheck", false},
                 {"react_double_click", false}, {"anti_bot_min_delay", 2}, {"anti_bot_add_delay", 4},
                 {"retries_follow_check", 1}, {"click_method", 0}, {"delay_min", 2}, {"delay_max", 10},
                 {"claim_mode", 0}, {"run_before_switch", 20}, {"run_before_switch_use", false},
                 {"cache_follow", 12}, {"cache_like", 12}, {"tiktok_server", 0}, {"tds_username", ""},
                 {"tds_passw", ""}, {"idt", "vid1"}, {"token", "tok"}, {"ttc_token", "ttctok"}, {"api", 0},
                 {"modes", 2}, {"simple_gui_val", false}, {"hide_chrome", false}, {"react_rate", 500},
                 {"follow_rate", 1000}, {"pause_claim", 10}, {"profil", "Selenium"}, {"timeout", 20},
                 {"chromeversion", 100}, {"program_state", true}, {"stop_state", false},
                 {"mode", "tiktok_like"}})
            app->attrs.set(name, value);
        setup_like(*app);
    }

    // Every job page shows a like button (a done like job) or nothing.
    void like_page(bool present = true) {
        if (present)
            session->show(like_button, {el("b1")});
        else
            session->xpaths.erase(like_button);
    }

    std::vector<std::string> console() const { return console_lines(fx.console->out); }
    const std::vector<double>& sleeps() const { return clock->sleeps; }
    std::string var(const std::string& name) const {
        auto it = fx.ui->vars.find(name);
        return it == fx.ui->vars.end() ? std::string("<unset>") : it->second;
    }
    // The values a Tk variable took, in order.
    std::vector<std::string> var_history(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& op : fx.ui->ops)
            if (op.kind == UiOp::Kind::SetVar && op.name == name) out.push_back(op.text);
        return out;
    }
    // The job pages opened, in order (the navigations to job links).
    std::vector<std::string> opened(const FakeSession& s) const {
        std::vector<std::string> out;
        for (const auto* c : s.commands("navigate"))
            if (c->target.find("/video/") != std::string::npos) out.push_back(c->target);
        return out;
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool has_line(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

}  // namespace tavix::testing
