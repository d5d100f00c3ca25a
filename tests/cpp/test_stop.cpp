#include <gtest/gtest.h>

#include <thread>

#include "base/stop.h"
#include "browser/app/chrome.h"
#include "fake_browser.h"

using namespace tavix;
using namespace tavix::testing;

TEST(Stop, OnlyTheBoundThreadObservesItsToken) {
    auto token = std::make_shared<StopToken>();
    token->request();
    EXPECT_NO_THROW(checkpoint());  // no token on this thread
    std::thread([&] {
        StopScope scope(token);
        EXPECT_THROW(checkpoint(), StopSignal);
    }).join();
    EXPECT_EQ(current_stop_token(), nullptr);
}

TEST(Stop, ASleepRunsToItsEndAndTheNextUpdateEndsTheWorker) {
    Fixture f;
    AppCore core(f.services());
    auto token = std::make_shared<StopToken>();
    StopScope scope(token);
    core.ui.set_var("state", "Trạng thái: Đang làm job");
    token->request();            // Stop during the sleep
    core.services.clock->sleep(30);
    EXPECT_THROW(core.ui.set_var("state", "after"), StopSignal);
    EXPECT_EQ(f.ui->vars["state"], "Trạng thái: Đang làm job") << "the update after a stop never lands";
    EXPECT_EQ(f.clock->sleeps, std::vector<double>{30});
}

TEST(Stop, ARequestOrDrawAfterAStopIsNeverMade) {
    Fixture f;
    AppCore core(f.services());
    auto token = std::make_shared<StopToken>();
    StopScope scope(token);
    token->request();
    EXPECT_THROW(core.services.http->send({}), StopSignal);
    EXPECT_TRUE(f.http->requests.empty());
    EXPECT_THROW(core.services.random->uniform(1, 2), StopSignal);
    EXPECT_TRUE(f.random->ranges.empty());
}

TEST(Stop, PassesOrdinaryGuardsAndOutlivesACatchAll) {
    Fixture f;
    AppCore core(f.services());
    auto token = std::make_shared<StopToken>();
    StopScope scope(token);
    token->request();
    auto worker = [&] {
        try {
            core.ui.set_var("state", "x");
        } catch (const std::exception&) {
            ADD_FAILURE() << "an ordinary-error guard caught the stop";
        }
    };
    EXPECT_THROW(worker(), StopSignal);
    bool swallowed = false;
    try {
        core.ui.set_var("state", "y");
    } catch (...) {
        swallowed = true;  // a catch-all guard may swallow it once
    }
    EXPECT_TRUE(swallowed);
    EXPECT_THROW(core.ui.table_size(), StopSignal) << "the next check point raises again";
}

TEST(Stop, ReplyThatArrivesAfterAStopIsNotUsed) {
    Fixture f;
    AppCore core(f.services());
    auto token = std::make_shared<StopToken>();
    StopScope scope(token);
    struct StoppingHttp : HttpClient {
        std::shared_ptr<StopToken> token;
        HttpResponse do_send(const HttpRequest&) override {
            token->request();  // Stop pressed while the request waits for its reply
            return {200, "ok", {}};
        }
    } http;
    http.token = token;
    EXPECT_THROW(http.send({}), StopSignal);
}

// Stop's last steps on the GUI thread: quit the browser held, empty `driver`,
// set stop_state. A quit that fails leaves both, so the next press stops again.
TEST(Stop, QuitsTheBrowserHeldThenSetsStopState) {
    struct Case {
        const char* name;
        bool held, quit_fails;
    };
    const Case cases[] = {{"browser", true, false}, {"no browser", false, false}, {"quit fails", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp p;
        p.app->attrs.set("stop_state", false);
        if (!c.held) p.app->set_driver(nullptr);
        if (c.quit_fails) p.session->fail_on("quit");
        if (c.quit_fails)
            EXPECT_THROW(browser::quit_browser_and_stop(*p.app), browser::BrowserError);
        else
            browser::quit_browser_and_stop(*p.app);
        EXPECT_EQ(p.session->commands("quit").size(), c.held ? 1u : 0u);
        EXPECT_EQ(p.app->driver(), c.quit_fails ? p.session : nullptr);
        EXPECT_EQ(p.app->attrs.flag("stop_state"), !c.quit_fails);
    }
}
