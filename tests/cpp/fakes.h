// Fakes of the seams for unit tests.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/app_core.h"

namespace tavix::testing {

// A clock that never waits: it records every sleep and shows a fixed time.
class FakeClock : public Clock {
public:
    std::vector<double> sleeps;
    std::tm now{};
    FakeClock() { now.tm_hour = 9, now.tm_min = 5, now.tm_sec = 3; }
    void sleep(double seconds) override { sleeps.push_back(seconds); }
    std::tm local_time() override { return now; }
};

// Draws come from a script; with none left, the lower bound.
class FakeRandom : public Random {
public:
    std::deque<long long> script;
    std::vector<std::pair<long long, long long>> ranges;

protected:
    long long draw(long long lo, long long hi) override {
        ranges.emplace_back(lo, hi);
        if (script.empty()) return lo;
        long long v = script.front();
        script.pop_front();
        return v;
    }
};

class RecordingConsole : public ConsoleOut {
public:
    std::string out;
    std::vector<std::string> titles;
    std::function<void()> on_write;  // runs after each write (a Stop pressed meanwhile, say)
    void write(std::string_view bytes) override {
        out += bytes;
        if (on_write) on_write();
    }
    void set_title(const std::string& t) override { titles.push_back(t); }
};

class RecordingUi : public UiSink {
public:
    std::vector<UiOp> ops;
    std::map<std::string, std::string> vars;
    void post(UiOp op) override {
        if (op.kind == UiOp::Kind::SetVar) vars[op.name] = op.text;
        ops.push_back(std::move(op));
    }
};

// Replies from a script, recording every request.
class FakeHttp : public HttpClient {
public:
    std::vector<HttpRequest> requests;
    std::deque<HttpResponse> replies;
    bool fail = false;

protected:
    HttpResponse do_send(const HttpRequest& r) override {
        requests.push_back(r);
        if (fail || replies.empty()) throw ConnectionError("request to fake failed: no reply");
        HttpResponse out = replies.front();
        replies.pop_front();
        return out;
    }
};

struct Fixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeRandom> random = std::make_shared<FakeRandom>();
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    std::shared_ptr<RecordingConsole> console = std::make_shared<RecordingConsole>();
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
    Services services() { return Services{clock, random, http, console, ui}; }
};

}  // namespace tavix::testing
