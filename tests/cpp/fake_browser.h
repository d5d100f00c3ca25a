// A scriptable browser session for unit tests. Every command is recorded in
// order (with its target, arguments and pointer steps); what the page shows
// is set per XPath, per element and per script, either as one fixed answer
// or as a sequence taken one call at a time (the last answer then stays).
// Hooks run after a command is recorded and before it answers: they can
// throw a browser error or raise a stop, as a real session would at that point.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "browser/session.h"
#include "fakes.h"

namespace tavix::testing {

inline browser::Element el(const std::string& id) { return browser::Element{id}; }

// Answers taken one call at a time; the last one stays for every later call.
template <class T>
class Answers {
public:
    Answers() = default;
    Answers(std::initializer_list<T> items) : items_(items) {}
    explicit Answers(std::vector<T> items) : items_(items.begin(), items.end()) {}
    bool empty() const { return items_.empty(); }
    T next() {
        T out = items_.front();
        if (items_.size() > 1) items_.pop_front();
        return out;
    }

private:
    std::deque<T> items_;
};

struct Command {
    std::string name;    // navigate, find, click, send_keys, text, attribute, rect, script, perform,
                         // window_handles, window_handle, switch_to_window, close_window, switch_to_frame,
                         // active_element, cookies, delete_all_cookies, add_cookie, implicit_wait,
                         // wait_for_presence, cdp, quit; "note" for test annotations such as sleeps
    std::string target;  // address, XPath, element id, script text, DevTools command, handle, note
    json args;           // script arguments, DevTools parameters, keys, cookie, seconds
    std::vector<browser::PointerStep> steps;

    // One readable line: "navigate about:blank", "perform move v1@200,112; dblclick", ...
    std::string str() const {
        if (name == "note") return target;
        if (name != "perform") return target.empty() ? name : name + " " + target;
        std::string out = "perform";
        const char* sep = " ";
        for (const auto& s : steps) {
            out += sep;
            sep = "; ";
            using K = browser::PointerStep::Kind;
            switch (s.kind) {
                case K::MoveTo:
                    out += "move " + (s.element ? s.element->id : std::string("?"));
                    if (s.offset) out += "@" + std::to_string(s.offset->first) + "," + std::to_string(s.offset->second);
                    break;
                case K::Down: out += "down"; break;
                case K::Up: out += "up"; break;
                case K::Click: out += "click"; break;
                case K::DoubleClick: out += "dblclick"; break;
                case K::Pause: {
                    std::ostringstream o;
                    o << "pause " << s.seconds;
                    out += o.str();
                    break;
                }
            }
        }
        return out;
    }
};

class FakeSession : public browser::Session {
public:
    // --- what the page shows -------------------------------------------------
    std::map<std::string, Answers<std::vector<browser::Element>>> xpaths;  // none: no match
    std::map<std::string, Answers<std::string>> texts;                     // by element id; none: ""
    std::map<std::string, browser::Rect> rects;                            // by element id; none: zeros
    std::map<std::string, Answers<json>> scripts;                          // by script text; none: null
    std::vector<std::string> handles{"tab-1"};
    std::string current;  // the tab switched to last; none: the first of `handles`
    browser::Element active{"active"};
    json cookie_jar = json::array();
    // Every command fails as on a browser that has gone away.
    bool gone = false;

    // --- what was done --------------------------------------------------------
    std::vector<Command> log;
    std::vector<std::function<void(const Command&)>> hooks;

    // Shorthands.
    void show(const std::string& xpath, std::vector<browser::Element> found) {
        xpaths[xpath] = Answers<std::vector<browser::Element>>{std::move(found)};
    }
    void show_sequence(const std::string& xpath, std::vector<std::vector<browser::Element>> calls) {
        xpaths[xpath] = Answers<std::vector<browser::Element>>(std::move(calls));
    }
    void say(const std::string& id, std::vector<std::string> reads) { texts[id] = Answers<std::string>(std::move(reads)); }
    void answer(const std::string& script, std::vector<json> results) {
        scripts[script] = Answers<json>(std::move(results));
    }
    // Runs `action` when a command matching name (and target, when given) is made.
    void when(const std::string& name, const std::string& target, std::function<void()> action) {
        hooks.push_back([=](const Command& c) {
            if (c.name == name && (target.empty() || c.target == target)) action();
        });
    }
    void fail_on(const std::string& name, const std::string& target = {}, const std::string& message = "boom") {
        when(name, target, [=] { throw browser::BrowserError("unknown error", message); });
    }
    // Puts a line of the test's own into the command log (a sleep, say).
    void note(const std::string& text) { log.push_back(Command{"note", text, nullptr, {}}); }

    // Every line of the log, and the lines of one command kind.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& c : log) out.push_back(c.str());
        return out;
    }
    std::vector<const Command*> commands(const std::string& name) const {
        std::vector<const Command*> out;
        for (const auto& c : log)
            if (c.name == name) out.push_back(&c);
        return out;
    }
    int cdp_count = 0;

protected:
    void record(Command c) {
        log.push_back(std::move(c));
        const Command& last = log.back();
        Command copy = last;
        for (auto& h : hooks) h(copy);
        if (gone) throw browser::BrowserError("invalid session id", "session deleted because of page crash");
    }

    void do_navigate(const std::string& url) override { record({"navigate", url, nullptr, {}}); }
    std::vector<browser::Element> do_find_xpath(const std::string& xpath) override {
        record({"find", xpath, nullptr, {}});
        auto it = xpaths.find(xpath);
        if (it == xpaths.end() || it->second.empty()) return {};
        return it->second.next();
    }
    void do_click(const browser::Element& e) override { record({"click", e.id, nullptr, {}}); }
    void do_send_keys(const browser::Element& e, const std::string& text) override {
        record({"send_keys", e.id, text, {}});
    }
    std::string do_text(const browser::Element& e) override {
        record({"text", e.id, nullptr, {}});
        auto it = texts.find(e.id);
        if (it == texts.end() || it->second.empty()) return "";
        return it->second.next();
    }
    std::optional<std::string> do_attribute(const browser::Element& e, const std::string& name) override {
        record({"attribute", e.id, name, {}});
        return std::nullopt;
    }
    browser::Rect do_rect(const browser::Element& e) override {
        record({"rect", e.id, nullptr, {}});
        auto it = rects.find(e.id);
        return it == rects.end() ? browser::Rect{} : it->second;
    }
    json do_execute_script(const std::string& script, const std::vector<json>& args) override {
        record({"script", script, json(args), {}});
        auto it = scripts.find(script);
        if (it == scripts.end() || it->second.empty()) return nullptr;
        return it->second.next();
    }
    void do_perform(const std::vector<browser::PointerStep>& steps) override { record({"perform", "", nullptr, steps}); }
    std::vector<std::string> do_window_handles() override {
        record({"window_handles", "", nullptr, {}});
        return handles;
    }
    std::string do_window_handle() override {
        record({"window_handle", "", nullptr, {}});
        return current.empty() ? handles.front() : current;
    }
    void do_switch_to_window(const std::string& handle) override {
        record({"switch_to_window", handle, nullptr, {}});
        current = handle;
    }
    void do_close_window() override { record({"close_window", "", nullptr, {}}); }
    void do_switch_to_frame(const std::optional<browser::Element>& frame) override {
        record({"switch_to_frame", frame ? frame->id : "", nullptr, {}});
    }
    browser::Element do_active_element() override {
        record({"active_element", "", nullptr, {}});
        return active;
    }
    json do_cookies() override {
        record({"cookies", "", nullptr, {}});
        return cookie_jar;
    }
    void do_delete_all_cookies() override {
        record({"delete_all_cookies", "", nullptr, {}});
        cookie_jar = json::array();
    }
    void do_add_cookie(const json& cookie) override {
        record({"add_cookie", "", cookie, {}});
        cookie_jar.push_back(cookie);
    }
    void do_set_implicit_wait(double seconds) override { record({"implicit_wait", "", seconds, {}}); }
    browser::Element do_wait_for_presence(const std::string& xpath, double limit_seconds) override {
        record({"wait_for_presence", xpath, limit_seconds, {}});
        auto it = xpaths.find(xpath);
        if (it != xpaths.end() && !it->second.empty()) {
            auto found = it->second.next();
            if (!found.empty()) return found.front();
        }
        throw TimeoutError("Message: no element at " + xpath);
    }
    json do_cdp(const std::string& command, const json& params) override {
        record({"cdp", command, params, {}});
        if (command == "Page.addScriptToEvaluateOnNewDocument")
            return json{{"identifier", std::to_string(++cdp_count)}};
        return json::object();
    }
    void do_quit() override { record({"quit", "", nullptr, {}}); }
};

// A fake clock that also writes each sleep into a session's command log, so a
// test sees waits and commands in one timeline ("sleep 2").
class TimelineClock : public FakeClock {
public:
    explicit TimelineClock(FakeSession* session = nullptr) : session(session) {}
    FakeSession* session;
    void sleep(double seconds) override {
        FakeClock::sleep(seconds);
        if (session) {
            std::ostringstream o;
            o << "sleep " << seconds;
            session->note(o.str());
        }
    }
};

// The console output as readable lines: time stamps dropped, colours written
// as {cyan}, {yellow}, {green}, {red}; a raw print is a line with no tag, a
// blank print two empty lines.
inline std::vector<std::string> console_lines(const std::string& out) {
    std::string s = out;
    auto replace_all = [&s](const std::string& from, const std::string& to) {
        for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    };
    // "\x1b[36m[HH:MM:SS]\x1b[39m "
    for (size_t p = 0; (p = s.find("\x1b[36m[", p)) != std::string::npos;) {
        size_t close = s.find("]\x1b[39m ", p);
        if (close == std::string::npos || close - p != 14) {
            ++p;
            continue;
        }
        s.erase(p, close + 7 - p);
    }
    replace_all(std::string(color::cyan), "{cyan}");
    replace_all(std::string(color::yellow), "{yellow}");
    replace_all(std::string(color::green), "{green}");
    replace_all(std::string(color::red), "{red}");
    replace_all(std::string(color::reset), "");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1) lines.push_back(s.substr(start, nl - start));
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

// An App whose `driver` is a FakeSession and whose sleeps go into the
// session's command log; the worker attributes start at the settings'
// defaults ("Load config mặc định").
struct FakeApp {
    Fixture fx;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::shared_ptr<TimelineClock> clock = std::make_shared<TimelineClock>(session.get());
    std::unique_ptr<AppCore> app;

    FakeApp() {
        fx.clock = clock;
        app = std::make_unique<AppCore>(fx.services());
        app->set_driver(session);
        for (auto& [name, value] : std::vector<std::pair<std::string, json>>{
                 {"fake_react_check", true}, {"fake_followcheck", true}, {"react_double_click", true},
                 {"anti_bot_min_delay", 2}, {"anti_bot_add_delay", 4}, {"retries_follow_check", 1},
                 {"click_method", 0}, {"delay_min", 2}, {"delay_max", 10}, {"timeout", 20}})
            app->attrs.set(name, value);
    }
    std::vector<std::string> console() const { return console_lines(fx.console->out); }
    const std::vector<double>& sleeps() const { return clock->sleeps; }
};

}  // namespace tavix::testing
