// The session over ChromeDriver: W3C WebDriver commands as HTTP requests on
// one kept-alive connection, and the DevTools commands through ChromeDriver's
// CDP endpoint.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "browser/session.h"
#include "platform/browser_processes.h"

namespace tavix::browser {

using ProcessesPtr = std::shared_ptr<platform::BrowserProcesses>;

class WebDriverSession : public Session {
public:
    // Opens a new session with these capabilities (the "alwaysMatch" object) on
    // the ChromeDriver at `base_url` ("http://127.0.0.1:PORT"). Fails with a
    // BrowserError, leaving the processes to the caller; once open, the
    // session ends `processes` (none: it owns no process) when it quits. Only
    // the process that opened it ends anything: in a fork, a quit ends the
    // fork's use of the session and nothing else.
    static std::shared_ptr<WebDriverSession> open(const std::string& base_url, const json& capabilities,
                                                  ProcessesPtr processes = nullptr);
    ~WebDriverSession() override;
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;

    const std::string& session_id() const { return id_; }
    const std::string& base_url() const { return base_; }
    // ChromeDriver and Chrome as they are now (0 when there is none).
    pid_t driver_pid() const { return processes_ ? processes_->driver_pid() : 0; }
    pid_t browser_pid() const { return processes_ ? processes_->browser_pid() : 0; }

    // One raw command: method ("GET", "POST", "DELETE"), a path below the
    // session ("/url") and a body (null: none). Returns the reply's "value".
    json command(const char* method, const std::string& path, const json& body = nullptr);

protected:
    void do_navigate(const std::string& url) override;
    std::vector<Element> do_find_xpath(const std::string& xpath) override;
    void do_click(const Element& e) override;
    void do_send_keys(const Element& e, const std::string& text) override;
    std::string do_text(const Element& e) override;
    std::optional<std::string> do_attribute(const Element& e, const std::string& name) override;
    Rect do_rect(const Element& e) override;
    json do_execute_script(const std::string& script, const std::vector<json>& args) override;
    void do_perform(const std::vector<PointerStep>& steps) override;
    std::vector<std::string> do_window_handles() override;
    std::string do_window_handle() override;
    void do_switch_to_window(const std::string& handle) override;
    void do_close_window() override;
    void do_switch_to_frame(const std::optional<Element>& frame) override;
    Element do_active_element() override;
    json do_cookies() override;
    void do_delete_all_cookies() override;
    void do_add_cookie(const json& cookie) override;
    void do_set_implicit_wait(double seconds) override;
    Element do_wait_for_presence(const std::string& xpath, double limit_seconds) override;
    json do_cdp(const std::string& command, const json& params) override;
    void do_quit() override;

private:
    WebDriverSession(std::string base_url, ProcessesPtr processes);
    // One request on the kept-alive handle; the caller holds cmd_m_.
    json request(const char* method, const std::string& url, const json& body, long timeout_seconds);

    std::string base_;
    std::string id_;
    ProcessesPtr processes_;
    pid_t owner_ = ::getpid();     // the process that opened the session, the only one that quits it
    void* curl_ = nullptr;         // CURL*, used only under cmd_m_
    void* headers_ = nullptr;      // curl_slist*
    std::timed_mutex cmd_m_;       // one command at a time on the connection
    std::atomic<bool> closed_{false};   // quit began: new commands fail at once
    std::atomic<bool> abort_{false};    // quit did not wait for the command in flight
    std::atomic<bool> quit_started_{false};
    std::mutex quit_m_;            // a second quit waits for the first to finish
};

}  // namespace tavix::browser
