#include "browser/webdriver.h"

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/curl_util.h"
#include "base/errors.h"

namespace tavix::browser {

namespace {

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
// Long enough for a page load that runs into ChromeDriver's own limit.
constexpr long kCommandLimit = 330;

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Non-zero aborts the transfer: quit did not wait for this command.
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

std::string first_line(const std::string& s) {
    auto nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

[[noreturn]] void closed_error() { throw BrowserError("invalid session id", "the browser was closed"); }

Element element_from(const json& v) {
    if (auto e = as_element(v)) return *e;
    throw BrowserError("unknown error", "the reply holds no element");
}

json xpath_body(const std::string& xpath) { return json{{"using", "xpath"}, {"value", xpath}}; }

}  // namespace

WebDriverSession::WebDriverSession(std::string base_url, ProcessesPtr processes)
    : base_(std::move(base_url)), processes_(std::move(processes)) {
    curl_util::global_init();
    CURL* c = curl_easy_init();
    if (!c) throw BrowserError("unknown error", "cannot create an HTTP handle");
    curl_ = c;
    curl_slist* h = nullptr;
    h = curl_slist_append(h, "Content-Type: application/json;charset=utf-8");
    h = curl_slist_append(h, "Accept: application/json");
    h = curl_slist_append(h, "Expect:");
    headers_ = h;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // the driver is on loopback: never through a proxy
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, curl_util::append_body);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &abort_);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
}

WebDriverSession::~WebDriverSession() {
    try {
        do_quit();
    } catch (...) {
    }
    curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

std::shared_ptr<WebDriverSession> WebDriverSession::open(const std::string& base_url, const json& capabilities,
                                                         ProcessesPtr processes) {
    std::shared_ptr<WebDriverSession> s(new WebDriverSession(base_url, std::move(processes)));
    json reply;
    try {
        std::lock_guard<std::timed_mutex> lock(s->cmd_m_);
        json body{{"capabilities", {{"alwaysMatch", capabilities}}}};
        reply = s->request("POST", base_url + "/session", body, 90);
        if (!reply.is_object() || !reply.contains("sessionId") || !reply["sessionId"].is_string())
            throw BrowserError("session not created", "ChromeDriver gave no session id");
    } catch (...) {
        // Nothing to quit: the processes stay with the caller.
        s->processes_.reset();
        s->quit_started_ = true;
        throw;
    }
    s->id_ = reply["sessionId"].get<std::string>();
    return s;
}

json WebDriverSession::request(const char* method, const std::string& url, const json& body, long timeout_seconds) {
    CURL* c = static_cast<CURL*>(curl_);
    std::string out;
    std::string payload;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    if (std::string_view(method) == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        payload = body.is_null() ? std::string("{}") : body.dump();
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
        if (std::string_view(method) != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    }
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (closed_) closed_error();
        throw BrowserError("disconnected", std::string("ChromeDriver did not answer: ") + curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    json reply;
    try {
        reply = json::parse(out);
    } catch (const std::exception&) {
        throw BrowserError("unknown error", "ChromeDriver replied with status " + std::to_string(status) +
                                                " and no JSON");
    }
    json value = reply.is_object() && reply.contains("value") ? reply["value"] : json();
    // Only the status tells an error: a script's result may be any object,
    // one with an "error" field among them.
    if (status < 200 || status > 299) {
        std::string code = value.is_object() && value.contains("error") && value["error"].is_string()
                               ? value["error"].get<std::string>()
                               : "unknown error";
        std::string message = value.is_object() && value.contains("message") && value["message"].is_string()
                                  ? first_line(value["message"].get<std::string>())
                                  : "";
        // ChromeDriver repeats the code at the front of the message.
        if (message.rfind(code + ": ", 0) == 0) message = message.substr(code.size() + 2);
        throw BrowserError(code, message);
    }
    return value;
}

json WebDriverSession::command(const char* method, const std::string& path, const json& body) {
    if (closed_) closed_error();
    std::lock_guard<std::timed_mutex> lock(cmd_m_);
    if (closed_) closed_error();
    return request(method, base_ + "/session/" + id_ + path, body, kCommandLimit);
}

void WebDriverSession::do_navigate(const std::string& url) { command("POST", "/url", json{{"url", url}}); }

std::vector<Element> WebDriverSession::do_find_xpath(const std::string& xpath) {
    json v = command("POST", "/elements", xpath_body(xpath));
    std::vector<Element> out;
    if (v.is_array())
        for (const auto& e : v) out.push_back(element_from(e));
    return out;
}

void WebDriverSession::do_click(const Element& e) { command("POST", "/element/" + e.id + "/click", json::object()); }

void WebDriverSession::do_send_keys(const Element& e, const std::string& text) {
    command("POST", "/element/" + e.id + "/value", json{{"text", text}});
}

std::string WebDriverSession::do_text(const Element& e) {
    json v = command("GET", "/element/" + e.id + "/text");
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::optional<std::string> WebDriverSession::do_attribute(const Element& e, const std::string& name) {
    json v = command("GET", "/element/" + e.id + "/attribute/" + name);
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

Rect WebDriverSession::do_rect(const Element& e) {
    json v = command("GET", "/element/" + e.id + "/rect");
    Rect r;
    if (v.is_object()) {
        r.x = v.value("x", 0.0);
        r.y = v.value("y", 0.0);
        r.width = v.value("width", 0.0);
        r.height = v.value("height", 0.0);
    }
    return r;
}

json WebDriverSession::do_execute_script(const std::string& script, const std::vector<json>& args) {
    json a = json::array();
    for (const auto& x : args) a.push_back(x);
    return command("POST", "/execute/sync", json{{"script", script}, {"args", a}});
}

void WebDriverSession::do_perform(const std::vector<PointerStep>& steps) {
    json actions = json::array();
    auto button = [&](const char* type) { actions.push_back(json{{"type", type}, {"button", 0}}); };
    for (const auto& s : steps) {
        switch (s.kind) {
            case PointerStep::Kind::MoveTo: {
                json move{{"type", "pointerMove"}, {"duration", 0}};
                long x = 0, y = 0;
                if (s.element) {
                    move["origin"] = element_arg(*s.element);
                    if (s.offset) {
                        // Our offsets count from the top-left corner; the protocol's
                        // element origin is the element's centre.
                        Rect r = do_rect(*s.element);
                        x = s.offset->first - static_cast<long>(std::floor(r.width / 2));
                        y = s.offset->second - static_cast<long>(std::floor(r.height / 2));
                    }
                } else {
                    move["origin"] = "pointer";
                    if (s.offset) x = s.offset->first, y = s.offset->second;
                }
                move["x"] = x;
                move["y"] = y;
                actions.push_back(std::move(move));
                break;
            }
            case PointerStep::Kind::Down: button("pointerDown"); break;
            case PointerStep::Kind::Up: button("pointerUp"); break;
            case PointerStep::Kind::Click:
                button("pointerDown");
                button("pointerUp");
                break;
            case PointerStep::Kind::DoubleClick:
                button("pointerDown");
                button("pointerUp");
                button("pointerDown");
                button("pointerUp");
                break;
            case PointerStep::Kind::Pause:
                actions.push_back(json{{"type", "pause"}, {"duration", static_cast<long>(s.seconds * 1000)}});
                break;
        }
    }
    // Always the same pointer id, so that a button pressed by one chain is
    // released by a later one.
    json chain{{"type", "pointer"},
               {"id", "mouse"},
               {"parameters", {{"pointerType", "mouse"}}},
               {"actions", std::move(actions)}};
    command("POST", "/actions", json{{"actions", json::array({std::move(chain)})}});
}

std::vector<std::string> WebDriverSession::do_window_handles() {
    json v = command("GET", "/window/handles");
    std::vector<std::string> out;
    if (v.is_array())
        for (const auto& h : v)
            if (h.is_string()) out.push_back(h.get<std::string>());
    return out;
}

std::string WebDriverSession::do_window_handle() {
    json v = command("GET", "/window");
    if (!v.is_string()) throw BrowserError("unknown error", "the reply holds no window handle");
    return v.get<std::string>();
}

void WebDriverSession::do_switch_to_window(const std::string& handle) {
    command("POST", "/window", json{{"handle", handle}});
}

void WebDriverSession::do_close_window() { command("DELETE", "/window"); }

void WebDriverSession::do_switch_to_frame(const std::optional<Element>& frame) {
    command("POST", "/frame", json{{"id", frame ? element_arg(*frame) : json()}});
}

Element WebDriverSession::do_active_element() { return element_from(command("GET", "/element/active")); }

json WebDriverSession::do_cookies() { return command("GET", "/cookie"); }

void WebDriverSession::do_delete_all_cookies() { command("DELETE", "/cookie"); }

void WebDriverSession::do_add_cookie(const json& cookie) { command("POST", "/cookie", json{{"cookie", cookie}}); }

void WebDriverSession::do_set_implicit_wait(double seconds) {
    command("POST", "/timeouts", json{{"implicit", static_cast<long long>(std::llround(seconds * 1000))}});
}

Element WebDriverSession::do_wait_for_presence(const std::string& xpath, double limit_seconds) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration<double>(limit_seconds);
    for (;;) {
        json v = command("POST", "/elements", xpath_body(xpath));
        if (v.is_array() && !v.empty()) return element_from(v.front());
        auto now = clock::now();
        if (now >= deadline) break;
        clock::duration left = std::chrono::duration_cast<clock::duration>(deadline - now);
        clock::duration pause = std::min<clock::duration>(std::chrono::milliseconds(500), left);
        std::this_thread::sleep_for(pause);
    }
    throw TimeoutError("no element matched " + xpath + " within " + std::to_string(limit_seconds) + " s");
}

json WebDriverSession::do_cdp(const std::string& cmd, const json& params) {
    return command("POST", "/goog/cdp/execute", json{{"cmd", cmd}, {"params", params.is_null() ? json::object() : params}});
}

void WebDriverSession::do_quit() {
    // In a fork of the program the browser is the parent's: a quit there (the
    // child's exit, its copy of the session going away) only ends the child's
    // use of it, and never waits on a lock the fork may have caught held.
    if (owner_ != ::getpid()) {
        closed_ = true;
        return;
    }
    std::lock_guard<std::mutex> once(quit_m_);
    if (quit_started_.exchange(true)) return;
    closed_ = true;
    // Chrome's helpers are taken while Chrome surely runs (platform/process_tree.h).
    if (processes_) processes_->take_helpers();
    std::unique_lock<std::timed_mutex> lock(cmd_m_, std::try_to_lock);
    bool closing = false;  // Chrome was asked to close and is writing out its profile
    if (!lock.owns_lock()) {
        // A command is in flight: never wait for it. Its transfer is aborted
        // (it fails with an ordinary error); the connection is free a moment later.
        abort_ = true;
        if (lock.try_lock_for(std::chrono::seconds(1))) abort_ = false;
    }
    if (lock.owns_lock() && !id_.empty()) {
        const std::string session = base_ + "/session/" + id_;
        try {
            if (processes_) {
                // Let Chrome close by itself first, so its profile is written out.
                request("POST", session + "/goog/cdp/execute", json{{"cmd", "Browser.close"}, {"params", json::object()}}, 2);
            } else {
                request("DELETE", session, nullptr, 10);
            }
            closing = true;
        } catch (const std::exception&) {
            // The browser may be gone already; ending the processes below is what counts.
        }
    }
    // A few seconds at most, on whichever thread quits (the window's, at a
    // Stop): a closing Chrome is given time to finish writing, one that was
    // not asked (or did not answer) gets SIGTERM at once.
    if (processes_) {
        if (closing) processes_->end(2.5, 1.0);
        else processes_->end(0, 2.5);
    }
}

}  // namespace tavix::browser
