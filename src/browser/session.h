// The browser session as the rest of the system commands it (W3C WebDriver
// commands). The real session speaks to ChromeDriver; unit tests use a fake.
//
// Every public command is a check point of the worker before it is sent and
// again when its reply is in, and reports failure by throwing an ordinary
// error (BrowserError or another tavix::Error). The public commands are
// non-virtual so that every implementation gets the check points.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/value.h"

namespace tavix::browser {

// A failed browser command; `error` is the protocol's error code
// ("no such element", "invalid session id", ...) or a transport failure.
struct BrowserError : Error {
    BrowserError(const std::string& error, const std::string& message)
        : Error(message.empty() ? error : error + ": " + message, "WebDriverException"), code(error) {}
    std::string code;
};

struct Element {
    std::string id;  // the protocol's element reference
    bool operator==(const Element&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// One step of a pointer action chain. Offsets count from the element's
// top-left corner; the WebDriver layer converts them to the protocol's origin.
struct PointerStep {
    enum class Kind { MoveTo, Down, Up, Click, DoubleClick, Pause };
    Kind kind;
    std::optional<Element> element;              // MoveTo
    std::optional<std::pair<int, int>> offset;   // MoveTo: none = the element's centre
    double seconds = 0;                          // Pause
};

// The element reference as a script argument or as found in a script result.
json element_arg(const Element& e);
// The element a JSON value (a script result) refers to, or none.
std::optional<Element> as_element(const json& value);

class Session {
public:
    virtual ~Session() = default;

    void navigate(const std::string& url);
    // Find Elements by XPath; no match gives an empty list.
    std::vector<Element> find_xpath(const std::string& xpath);
    void click(const Element& e);
    void send_keys(const Element& e, const std::string& text);
    std::string text(const Element& e);
    // none when the element has no such attribute
    std::optional<std::string> attribute(const Element& e, const std::string& name);
    Rect rect(const Element& e);
    // Arguments and result are JSON; elements travel as element_arg(e).
    json execute_script(const std::string& script, const std::vector<json>& args = {});
    void perform(const std::vector<PointerStep>& steps);
    std::vector<std::string> window_handles();
    // Switches to the tab; a tab not yet set up by cdp_every_tab gets its
    // setup here, before the switch returns.
    void switch_to_window(const std::string& handle);
    void close_window();
    // An element switches into that frame; none goes back to the top document.
    void switch_to_frame(const std::optional<Element>& frame);
    Element active_element();
    json cookies();
    void delete_all_cookies();
    void add_cookie(const json& cookie);
    void set_implicit_wait(double seconds);
    // Polls until the XPath matches; past the limit a TimeoutError.
    Element wait_for_presence(const std::string& xpath, double limit_seconds);
    // A DevTools command through ChromeDriver, to the current tab; returns its
    // reply object.
    json cdp(const std::string& command, const json& params);
    // A DevTools command that sets up every tab of the session alike: sent to
    // the current tab now and to each other tab when the session first
    // switches to it, so nothing is done in a tab before its setup. Returns
    // the current tab's reply.
    json cdp_every_tab(const std::string& command, const json& params);
    // Ends the browser and its driver. Safe to call from any thread and more than once.
    void quit();

protected:
    virtual void do_navigate(const std::string& url) = 0;
    virtual std::vector<Element> do_find_xpath(const std::string& xpath) = 0;
    virtual void do_click(const Element& e) = 0;
    virtual void do_send_keys(const Element& e, const std::string& text) = 0;
    virtual std::string do_text(const Element& e) = 0;
    virtual std::optional<std::string> do_attribute(const Element& e, const std::string& name) = 0;
    virtual Rect do_rect(const Element& e) = 0;
    virtual json do_execute_script(const std::string& script, const std::vector<json>& args) = 0;
    virtual void do_perform(const std::vector<PointerStep>& steps) = 0;
    virtual std::vector<std::string> do_window_handles() = 0;
    virtual std::string do_window_handle() = 0;  // the current tab's handle
    virtual void do_switch_to_window(const std::string& handle) = 0;
    virtual void do_close_window() = 0;
    virtual void do_switch_to_frame(const std::optional<Element>& frame) = 0;
    virtual Element do_active_element() = 0;
    virtual json do_cookies() = 0;
    virtual void do_delete_all_cookies() = 0;
    virtual void do_add_cookie(const json& cookie) = 0;
    virtual void do_set_implicit_wait(double seconds) = 0;
    virtual Element do_wait_for_presence(const std::string& xpath, double limit_seconds) = 0;
    virtual json do_cdp(const std::string& command, const json& params) = 0;
    virtual void do_quit() = 0;

private:
    // Brings the tab up to date with every tab setup; the caller is in it.
    void set_up_tab(const std::string& handle);

    std::mutex tabs_m_;
    std::vector<std::pair<std::string, json>> tab_setup_;  // DevTools command, parameters
    std::map<std::string, size_t> tab_setup_done_;          // handle -> setups sent to that tab
};

using SessionPtr = std::shared_ptr<Session>;

}  // namespace tavix::browser
