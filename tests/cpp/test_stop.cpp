#include <gtest/gtest.h>

#include <thread>

#include "base/stop.h"
#include "fakes.h"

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
