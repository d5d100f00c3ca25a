// The job loop: fetch or reuse of the job list, the table, the job step, the
// claim test, the post-job block (Rate, kind switch) and the recovery.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/stop.h"
#include "fake_worker.h"

using namespace tavix;
using namespace tavix::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;
using V = std::vector<std::string>;
using D = std::vector<double>;

namespace {

const std::string like_route = "/api/?fields=tiktok_like";
const std::string follow_route = "/api/?fields=tiktok_follow";
const std::string comment_route = "/api/?fields=tiktok_comment";
const std::string like_report = "/api/coin/?type=TIKTOK_LIKE_CACHE";
const std::string follow_report = "/api/coin/?type=TIKTOK_FOLLOW_CACHE";

V links(const std::string& tag, int from, int to) {
    V out;
    for (int i = from; i <= to; ++i) out.push_back(job_link(tag, i));
    return out;
}

size_t inserts(const RecordingUi& ui) {
    return static_cast<size_t>(std::count_if(ui.ops.begin(), ui.ops.end(),
                                             [](const UiOp& op) { return op.kind == UiOp::Kind::TableInsert; }));
}

class JobCycle : public WorkerTest {
protected:
    void SetUp() override {
        WorkerTest::SetUp();
        http->reply(like_report, json{{"cache", 1}});
        http->reply(follow_report, json{{"cache", 1}});
    }
    // Follow+Love with the kind switch after `after` jobs.
    void follow_love(long long after) {
        app->attrs.set("modes", 3);
        app->attrs.set("run_before_switch_use", true);
        app->attrs.set("run_before_switch", after);
    }
    void pass() { engine::job_pass(*app, run); }
};

// ---- fetch and reuse ------------------------------------------------------

TEST_F(JobCycle, LoveModeWithNothingKeptFetchesFillsTheTableAndWorksTheWholeList) {
    http->reply(like_route, tds_list("A", 3));
    like_page(false);
    pass();
    EXPECT_EQ(http->count(like_route), 1);
    auto rows = app->ui.table_rows();
    ASSERT_EQ(rows.size(), 3u);
    // inserted as (link, "Chưa làm") under their positions, then worked
    int i = 0;
    for (const auto& op : fx.ui->ops)
        if (op.kind == UiOp::Kind::TableInsert) {
            EXPECT_EQ(op.text, std::to_string(i));
            EXPECT_EQ(op.values, (V{job_link("A", i), "Chưa làm"}));
            ++i;
        }
    EXPECT_EQ(rows[2].text, "blub");
    EXPECT_EQ(rows[2].values, (V{job_link("A", 2), "Video đã xoá"}));
    EXPECT_THAT(console(), Contains("{yellow}Tìm thấy: 3 Nhiệm vụ có sẵn"));
    EXPECT_EQ(opened(*session), links("A", 0, 2));
    EXPECT_EQ(app->attrs.integer("total_task"), 3);
    EXPECT_EQ(app->attrs.get("tiktok_react_job"), json::array());  // single modes keep nothing
}

// Follow+Love: a like list of 10 worked up to a kind switch after position p;
// back in the like kind, the next pass reuses the kept list after p, or
// fetches afresh when at most one job remains after p.
struct SwitchCase {
    int after;
    bool fetched;
    int found;
    V worked;
};

TEST_F(JobCycle, FollowLoveResumesAKeptListAfterTheSwitchPosition) {
    const std::vector<SwitchCase> cases = {
        {0, false, 10, links("A", 0, 9)},
        {4, false, 6, links("A", 5, 9)},
        {8, false, 2, links("A", 9, 9)},
        {9, true, 10, links("B", 0, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("switch after position " + std::to_string(c.after));
        reset_state();
        session->log.clear();
        app->ui.table_clear();
        fx.console->out.clear();
        http->requests.clear();
        like_page(false);
        http->reply(like_route, std::vector<std::string>{tds_list("A", 10).dump(), tds_list("B", 10).dump()});
        follow_love(c.after + 1);
        pass();
        ASSERT_EQ(app->attrs.text("mode"), "tiktok_follow");
        ASSERT_EQ(app->attrs.integer("tiktok_react_index"), c.after);
        ASSERT_EQ(app->attrs.get("tiktok_react_job"), tds_list("A", 10));
        ASSERT_EQ(opened(*session), links("A", 0, c.after));

        // the follow kind hands back to the like kind
        app->attrs.set("mode", "tiktok_like");
        setup_like(*app);
        app->attrs.set("run_before_switch_use", false);
        session->log.clear();
        fx.console->out.clear();
        size_t inserted = inserts(*fx.ui);
        pass();
        EXPECT_EQ(http->count(like_route), c.fetched ? 2 : 1);
        EXPECT_EQ(inserts(*fx.ui) > inserted, c.fetched);  // refilled only after a fetch
        EXPECT_THAT(console(), Contains("{yellow}Tìm thấy: " + std::to_string(c.found) + " Nhiệm vụ có sẵn"));
        EXPECT_EQ(opened(*session), c.worked);
    }
}

TEST_F(JobCycle, AnErrorInTheFirstJobOfAFreshListReusesThePreviousListFromPositionZero) {
    follow_love(20);
    app->attrs.set("tiktok_react_job", tds_list("OLD", 10));
    app->attrs.set("tiktok_react_index", 9);  // one job left: fetched afresh
    http->reply(like_route, tds_list("A", 10));
    like_page(false);
    bool failed = false;
    session->when("window_handles", "", [&] {
        if (!failed) {
            failed = true;
            throw browser::BrowserError("unknown error", "tab crashed");
        }
    });
    EXPECT_THROW(pass(), browser::BrowserError);
    EXPECT_EQ(opened(*session), links("A", 0, 0));
    EXPECT_EQ(app->attrs.integer("tiktok_react_index"), 0);
    EXPECT_EQ(app->attrs.get("tiktok_react_job"), tds_list("OLD", 10));
    EXPECT_EQ(app->attrs.integer("total_task"), 0);

    session->log.clear();
    pass();
    EXPECT_EQ(http->count(like_route), 1);
    EXPECT_EQ(opened(*session), links("OLD", 0, 9));
}

TEST_F(JobCycle, AReusedListLongerThanTheTableFailsAtTheFirstJobBeyondTheLastRow) {
    follow_love(20);
    for (int i = 0; i < 3; ++i) app->ui.table_insert(std::to_string(i), {job_link("F", i), "Chưa làm"});
    app->attrs.set("tiktok_react_job", tds_list("A", 10));
    app->attrs.set("tiktok_react_index", 4);
    like_page(false);
    EXPECT_THROW(pass(), IndexError);
    EXPECT_EQ(http->count(like_route), 0);
    EXPECT_EQ(opened(*session), links("A", 5, 5));  // performed
    EXPECT_EQ(app->attrs.integer("total_task"), 1);  // and counted
    EXPECT_EQ(app->attrs.integer("tiktok_react_index"), 5);
    EXPECT_EQ(app->ui.table_rows().size(), 3u);
    EXPECT_THAT(console(), Not(Contains("{yellow}Tạm dừng trong 10s")));  // no post-job block
    EXPECT_EQ(app->attrs.integer("tempcount"), 1);
}

// ---- the job step -----------------------------------------------------------

TEST_F(JobCycle, TheJobStepMarksClearsActsThenReplacesTheTab) {
    const std::string overlay = R"(//*[@id="app"]/div[2]/div[2]/div[2]/div[1]/div[1])";
    http->reply(like_route, tds_list("A", 1));
    like_page(false);  // the like job finds no video
    session->handles = {"first", "second"};
    session->show_sequence(overlay, {{el("ov")}, {}});
    V row_at_overlay, row_after_action;
    session->when("find", overlay, [&] {
        if (row_at_overlay.empty()) row_at_overlay = app->ui.table_rows().at(0).values;
    });
    session->when("window_handles", "", [&] {
        if (row_after_action.empty()) row_after_action = app->ui.table_rows().at(0).values;
    });
    pass();
    EXPECT_EQ(var_history("state"), (V{"Trạng thái: Đang làm job"}));
    EXPECT_EQ(row_at_overlay, (V{job_link("A", 0), "Đang làm"}));
    EXPECT_EQ(row_after_action, (V{job_link("A", 0), "Đang làm"}));
    V l = session->lines();
    ASSERT_GE(l.size(), 11u);
    EXPECT_EQ(V(l.begin(), l.begin() + 3),
              (V{"find " + overlay, "perform move ov; click", "cdp Page.addScriptToEvaluateOnNewDocument"}));
    EXPECT_EQ(V(l.end() - 8, l.end()),
              (V{"window_handles", "switch_to_window first", "script window.open();", "close_window", "window_handles",
                 "switch_to_window first", "sleep 5", "sleep 1"}));
    EXPECT_EQ(app->ui.table_rows().at(0).text, "blub");
    EXPECT_EQ(app->ui.table_rows().at(0).values, (V{job_link("A", 0), "Video đã xoá"}));
}

// ---- the fetch loops ------------------------------------------------------

struct FetchCase {
    const char* name;
    json api;
    std::string mode;
    std::string route;
    std::vector<json> replies;
    V console;
    D sleeps;
    int calls;
};

TEST_F(JobCycle, FetchLoopsPrintAndWaitAsTheRepliesSay) {
    const json cd = {{"countdown", 30}, {"error", "E"}};
    const json neither = {{"error", "Vui lòng thử lại"}};
    const json empty = {{"data", json::array()}};
    const std::vector<FetchCase> cases = {
        {"TDS like", 0, "tiktok_like", like_route, {cd, neither, empty},
         {"{yellow}E", "{cyan}Tạm dừng trong 30s", "", ""}, {30, 1, 1}, 3},
        {"TDS follow", 0, "tiktok_follow", follow_route, {cd, neither, empty},
         {"{yellow}E", "{cyan}Tạm dừng trong 30s", "", "", "", "", "", ""}, {30, 1, 1}, 3},
        {"TDS comment", 0, "tiktok_comment", comment_route, {cd, neither},
         {"{yellow}E", "{cyan}Tạm dừng trong 30s", "", "", "", ""}, {30, 1}, 2},
        {"TDS follow, countdown and data together", 0, "tiktok_follow", follow_route,
         {{{"countdown", 30}, {"error", "E"}, {"data", json::array()}}},
         {"{yellow}E", "{cyan}Tạm dừng trong 30s", "", "", "{yellow}E", "{cyan}Tạm dừng trong 30s"}, {30, 30}, 1},
        {"TTC like, no jobs", 1, "tiktok_like", "/tiktok/kiemtien/getpost.php", {json::array()}, {"", ""}, {1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        fx.console->out.clear();
        clock->sleeps.clear();
        http->requests.clear();
        app->attrs.set("api", c.api);
        app->attrs.set("headers", json{{"x-requested-with", "XMLHttpRequest"}, {"cookie", "c=1"}});
        app->attrs.set("mode", c.mode);
        std::vector<std::string> bodies;
        for (const auto& r : c.replies) bodies.push_back(r.dump());
        http->reply(c.route, bodies);
        pass();
        EXPECT_EQ(console(), c.console);
        EXPECT_EQ(sleeps(), c.sleeps);
        EXPECT_EQ(http->count(c.route), c.calls);
    }
}

// ---- the claim test -------------------------------------------------------

struct ClaimCase {
    bool react_check, follow_check;
    enum { Missing, LikedAfterPress, NeverLiked } page;
    std::string msg;
    bool claimed;
};

TEST_F(JobCycle, ClaimTest) {
    const std::vector<ClaimCase> cases = {
        {false, false, ClaimCase::Missing, "Video đã xoá", false},
        {true, true, ClaimCase::Missing, "Video đã xoá", false},
        {true, false, ClaimCase::NeverLiked, "Nhả tim", true},
        {false, true, ClaimCase::LikedAfterPress, "Thành công", true},
        {true, true, ClaimCase::LikedAfterPress, "Thành công", true},
        {true, true, ClaimCase::NeverLiked, "Nhả tim", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg + (c.react_check ? " react" : "") + (c.follow_check ? " follow" : ""));
        reset_state();
        app->ui.table_clear();
        http->requests.clear();
        session->xpaths.clear();
        http->reply(like_route, tds_list("A", 1));
        app->attrs.set("fake_react_check", c.react_check);
        app->attrs.set("fake_followcheck", c.follow_check);
        if (c.page != ClaimCase::Missing) like_page();
        if (c.page == ClaimCase::LikedAfterPress && c.react_check) session->show_sequence(liked_heart, {{}, {el("h")}});
        pass();
        EXPECT_EQ(app->ui.table_rows().at(0).values, (V{job_link("A", 0), c.msg}));
        EXPECT_EQ(http->count(like_report), c.claimed ? 1 : 0);
    }
}

// ---- the post-job block -----------------------------------------------------

struct RateCase {
    int coins;
    int cache;
    std::string rate_text;
    long long claimed;  // 4 before
};

TEST_F(JobCycle, RateAfterAFollowClaim) {
    // the percentage is a floating-point quotient times 100, truncated: 29 of 100 give 28
    const std::vector<RateCase> cases = {
        {3000, 12, "Rate: 25% (3/12; Xu nhận: +3000 xu)", 7},
        {29000, 100, "Rate: 28% (29/100; Xu nhận: +29000 xu)", 33},
        {57000, 100, "Rate: 56% (57/100; Xu nhận: +57000 xu)", 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate_text);
        reset_state();
        app->ui.table_clear();
        app->attrs.set("mode", "tiktok_follow");
        setup_follow(*app);
        session->show(follow_button, {el("f1")});
        http->reply(follow_route, tds_list("F", 1));
        http->reply(follow_report, json{{"cache", c.cache}});
        http->reply("/api/coin/?type=TIKTOK_FOLLOW",
                    json{{"success", 200}, {"data", {{"xu", 5000}, {"msg", "+" + std::to_string(c.coins) + " Xu"}}}});
        run = engine::RunValues{};
        run.job_claimed = 4;
        pass();
        EXPECT_EQ(app->attrs.text("rate_text"), c.rate_text);
        EXPECT_EQ(var("rate_text_var"), c.rate_text);
        EXPECT_EQ(run.job_claimed, c.claimed);
        EXPECT_EQ(var("claimed_job"), "Task nhận được: " + std::to_string(c.claimed));
        EXPECT_FALSE(run.is_claim);
    }
}

TEST_F(JobCycle, RateOfATdsCommentClaimUsesRate800) {
    app->attrs.set("mode", "tiktok_comment");
    setup_comment(*app);
    like_page();
    session->show(R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div)",
                  {el("area")});
    http->reply(comment_route,
                json::array({{{"id", "C0"}, {"link", job_link("C", 0)}, {"noidung", "hay quá"}}}));
    http->reply("/api/coin/?type=TIKTOK_COMMENT", json{{"success", 200}, {"data", {{"xu", 5000}, {"msg", "+1700 Xu"}}}});
    pass();
    EXPECT_EQ(http->count(like_report) + http->count(follow_report), 0);
    EXPECT_EQ(app->attrs.get("comment_rate"), json(800));
    EXPECT_EQ(app->attrs.text("rate_text"), "Rate: 200% (2/1; Xu nhận: +1700 xu)");
    EXPECT_EQ(run.job_claimed, 2);
}

TEST_F(JobCycle, RateOfATtcCommentClaimUsesRate600) {
    app->attrs.set("api", 1);
    app->attrs.set("headers", json{{"x-requested-with", "XMLHttpRequest"}, {"cookie", "c=1"}});
    app->attrs.set("mode", "tiktok_comment");
    like_page();
    session->show(R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div)",
                  {el("area")});
    http->reply("/tiktok/kiemtien/cmtcheo/getpost.php",
                json::array({{{"idpost", "77"}, {"link", job_link("C", 0)}, {"nd", "hay quá"}}}));
    http->reply("/tiktok/kiemtien/cmtcheo/nhantien.php", V{R"({"mess":"Thành công, bạn được cộng 1300 xu"})"});
    pass();
    EXPECT_EQ(app->attrs.get("comment_rate"), json(600));
    EXPECT_EQ(app->attrs.text("rate_text"), "Rate: 200% (2/1; Xu nhận: +1300 xu)");
}

TEST_F(JobCycle, KindSwitchAfterTheTwentiethJobEndsThePassWithoutTheSleep) {
    follow_love(20);
    app->attrs.set("mode", "tiktok_follow");
    setup_follow(*app);
    app->attrs.set("tempcount", 19);
    session->show(follow_button, {el("f1")});
    http->reply(follow_route, tds_list("F", 3));
    pass();
    EXPECT_EQ(opened(*session), links("F", 0, 0));
    V c = console();
    V tail(c.end() - 5, c.end());
    EXPECT_EQ(tail, (V{"", "", "{green}Chuyển sang chế độ tym", "", ""}));
    EXPECT_EQ(app->attrs.text("mode"), "tiktok_like");
    EXPECT_EQ(app->attrs.text("cache_para"), "TIKTOK_LIKE_CACHE");
    EXPECT_EQ(app->attrs.integer("tempcount"), 0);
    EXPECT_EQ(sleeps().back(), 5);  // the pause, and no one-second sleep after it
    EXPECT_EQ(app->attrs.get("tiktok_follow_job"), tds_list("F", 3));

    // the console key asks for a switch back
    app->attrs.set("change_mode", true);
    app->attrs.set("run_before_switch_use", false);
    like_page(false);
    http->reply(like_route, tds_list("A", 3));
    pass();
    c = console();
    EXPECT_EQ(c[c.size() - 3], "{green}Chuyển sang chế độ follow");
    EXPECT_EQ(app->attrs.text("mode"), "tiktok_follow");
    EXPECT_EQ(app->attrs.text("cache_para"), "TIKTOK_FOLLOW_CACHE");
    EXPECT_FALSE(app->attrs.flag("change_mode"));
}

TEST_F(JobCycle, SwitchAfterEveryJobRepeatsPositionZeroOfTheKeptLists) {
    for (int after : {0, 1}) {
        SCOPED_TRACE(after);
        reset_state();
        session->log.clear();
        http->requests.clear();
        follow_love(after);
        like_page(false);
        session->show(follow_button, {el("f1")});
        http->reply(like_route, tds_list("A", 3));
        http->reply(follow_route, tds_list("F", 3));
        V firsts;
        for (int i = 0; i < 4; ++i) {
            size_t before = opened(*session).size();
            pass();
            V now = opened(*session);
            ASSERT_EQ(now.size(), before + 1);
            firsts.push_back(now.back());
        }
        EXPECT_EQ(firsts, (V{job_link("A", 0), job_link("F", 0), job_link("A", 0), job_link("F", 0)}));
        EXPECT_EQ(http->count(like_route), 1);
        EXPECT_EQ(http->count(follow_route), 1);
    }
}

// ---- errors and recovery ---------------------------------------------------

// The next browser fails at its first element look-up after a Stop, so the loop ends.
void stop_in_next_browser(FakeLauncher& launcher, AppCore& app) {
    launcher.prepare = [&app](WorkerSession& s) {
        s.when("find", "", [&app] {
            app.attrs.set("program_state", false);
            throw browser::BrowserError("invalid session id", "browser quit by Stop");
        });
    };
}

TEST_F(JobCycle, RecoveryQuitsWaitsAndGoesOnInANewVisibleBrowser) {
    int calls = 0;
    http->handle(like_route, [&](const HttpRequest&) {
        if (++calls == 1) throw ConnectionError("service down");
        return HttpResponse{200, tds_list("A", 2).dump(), {}};
    });
    stop_in_next_browser(*launcher, *app);
    engine::job_loop(*app, run);

    V c = console();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], "service down");
    EXPECT_EQ(c[1].rfind("(<class 'ConnectionError'>", 0), 0u) << c[1];
    EXPECT_EQ(c[2], "{red}Lỗi không xác định");
    EXPECT_EQ(c[3], "{yellow}Tạm dừng trong 5s (Đừng Tắt tool để chúng tôi fix)");
    EXPECT_EQ(session->commands("quit").size(), 1u);
    EXPECT_EQ(sleeps(), (D{5}));
    ASSERT_EQ(launcher->launched.size(), 1u);
    EXPECT_EQ(launcher->headless, (std::vector<bool>{false}));
    EXPECT_EQ(app->driver(), launcher->launched[0]);
    // the next pass fetched again and ran in the new browser until the Stop
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(c[c.size() - 2], "invalid session id: browser quit by Stop");
    EXPECT_EQ(std::count(c.begin(), c.end(), "{red}Lỗi không xác định"), 1);
}

// A Stop pressed during the recovery's pause: the Stop has quit the browser
// and emptied `driver`; the worker must not start a new one that nobody quits.
TEST_F(JobCycle, AStopDuringTheRecoveryPauseStartsNoNewBrowser) {
    auto token = std::make_shared<StopToken>();
    StopScope scope(token);
    clock->on_sleep = [&](double seconds) {
        if (seconds != 5) return;
        app->attrs.set("program_state", false);
        app->set_driver(nullptr);
        token->request();
    };
    EXPECT_THROW(engine::job_loop(*app, run), StopSignal);
    EXPECT_TRUE(launcher->headless.empty());
    EXPECT_EQ(app->driver(), nullptr);
}

TEST_F(JobCycle, AnErrorAfterAStopPrintsTheTwoLinesAndEnds) {
    app->attrs.set("program_state", false);
    engine::job_loop(*app, run);
    EXPECT_EQ(console().size(), 2u);
    EXPECT_EQ(console()[0], "no service at /api/?fields=tiktok_like");
    EXPECT_TRUE(launcher->launched.empty());
    EXPECT_TRUE(session->commands("quit").empty());
    EXPECT_TRUE(sleeps().empty());
}

TEST_F(JobCycle, ARateWithCache0GoesToTheRecoveryAndKeepsTheClaim) {
    app->attrs.set("cache_earn", 0);
    like_page();
    http->reply(like_route, tds_list("A", 1));
    http->reply(like_report, json{{"ok", 1}});  // no "cache": 0 unpaid jobs
    http->reply("/api/coin/?type=TIKTOK_LIKE", json{{"success", 200}, {"data", {{"xu", 5000}, {"msg", "+600 Xu"}}}});
    stop_in_next_browser(*launcher, *app);
    engine::job_loop(*app, run);
    EXPECT_TRUE(run.is_claim);
    EXPECT_EQ(run.raw_add, json(600));
    EXPECT_EQ(run.job_claimed, 0);
    EXPECT_THAT(console(), Contains("float division by zero"));
    EXPECT_THAT(console(), Contains("{red}Lỗi không xác định"));
    EXPECT_EQ(launcher->launched.size(), 1u);
}

}  // namespace

// ---- a Stop anywhere in a job ----------------------------------------------

namespace {

// One job of a kind, from its fetch to the next fetch (where the run ends), in
// a world of its own. A Stop comes, done as Stop does it (`program_state`
// cleared, the worker killed, the browser quit, `driver` emptied), in the
// sleep numbered `at`, or during the browser command numbered `at`, which
// then fails as a command fails when the browser is quit under it.
class OneJob : public WorkerTest {
public:
    using WorkerTest::app, WorkerTest::run, WorkerTest::session, WorkerTest::http, WorkerTest::fx,
        WorkerTest::launcher, WorkerTest::console;
    enum class Where { Nowhere, InSleep, InCommand };
    void TestBody() override {}
    std::shared_ptr<StopToken> token = std::make_shared<StopToken>();
    size_t sleeps_seen = 0, commands_seen = 0;
    // What was done up to the Stop.
    size_t commands_at_stop = 0, requests_at_stop = 0, ui_at_stop = 0, console_at_stop = 0;
    bool stopped = false;

    void prepare(const std::string& kind, Where where = Where::Nowhere, size_t at = 0) {
        SetUp();
        app->attrs.set("mode", kind);
        std::string route = like_route;
        json list = tds_list("A", 1);
        if (kind == "tiktok_like") {
            app->attrs.set("fake_react_check", true);
            like_page();
            http->reply(like_report, json{{"cache", 1}});
        } else if (kind == "tiktok_follow") {
            setup_follow(*app);
            app->attrs.set("fake_followcheck", true);
            session->show(follow_button, {el("f1")});
            session->say("f1", {"Follow"});
            route = follow_route;
            http->reply(follow_report, json{{"cache", 1}});
        } else {  // a comment, claimed on TDS's web page
            setup_comment(*app);
            app->attrs.set("claim_mode", 1);
            like_page();
            session->show_sequence(comment_area, {{}, {el("area")}});
            session->show(comment_editor, {el("editor")});
            session->show(post_button, {el("post")});
            route = comment_route;
            list = json::array({{{"id", "C0"}, {"link", job_link("C", 0)}, {"noidung", "hay quá"}}});
            http->reply("/api/?fields=profile", json{{"data", {{"user", "u"}, {"xu", 700}}}});
        }
        int fetches = 0;
        http->handle(route, [this, list, fetches](const HttpRequest&) mutable {
            if (++fetches > 1) token->request();
            return HttpResponse{200, list.dump(), {}};
        });
        clock->on_sleep = [this, where, at](double) {
            if (where == Where::InSleep && sleeps_seen == at) stop();
            ++sleeps_seen;
        };
        session->hooks.push_back([this, where, at](const Command&) {
            if (commands_seen++ != at || where != Where::InCommand) return;
            stop();
            throw browser::BrowserError("invalid session id", "the browser was closed");
        });
    }
    ~OneJob() override { TearDown(); }

    void stop() {
        app->attrs.set("program_state", false);
        token->request();
        session->gone = true;
        app->set_driver(nullptr);
        stopped = true;
        commands_at_stop = commands();
        requests_at_stop = http->requests.size();
        ui_at_stop = fx.ui->ops.size();
        console_at_stop = console().size();
    }
    // The browser commands so far (the log also holds the sleeps).
    size_t commands() const {
        return static_cast<size_t>(std::count_if(session->log.begin(), session->log.end(),
                                                 [](const Command& c) { return c.name != "note"; }));
    }
    // Nothing after the Stop reached the browser, the service or the window,
    // no new browser was started, and the console got no error line.
    void expect_silent_end() {
        ASSERT_TRUE(stopped);
        EXPECT_EQ(commands(), commands_at_stop) << session->log.back().str();
        EXPECT_EQ(http->requests.size(), requests_at_stop);
        EXPECT_EQ(fx.ui->ops.size(), ui_at_stop);
        EXPECT_TRUE(launcher->launched.empty());
        V after = console();
        after.erase(after.begin(), after.begin() + static_cast<long>(console_at_stop));
        for (const auto& line : after) {
            // a raw line (no colour) is an error's text or its place
            EXPECT_TRUE(line.empty() || line.rfind("{", 0) == 0) << "an error line after the Stop: " << line;
            EXPECT_EQ(line.find("Lỗi"), std::string::npos) << line;
        }
    }

    static inline const std::string comment_area =
        R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div)";
    static inline const std::string comment_editor =
        R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div/div[1]/div/div/div/div/div/div/div/span)";
    static inline const std::string post_button =
        R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[2])";
};

}  // namespace

// Stop empties `driver` and quits the browser. Whatever the job reaches after
// a Stop in one of its waits, or whichever browser command the quit makes
// fail, the worker ends through the stop signal: no "Lỗi" result, no error
// line, no recovery.
TEST(StopInAJob, EveryWaitAndEveryBrowserCommandOfEachJobEndsTheWorkerSilently) {
    for (const std::string kind : {"tiktok_like", "tiktok_follow", "tiktok_comment"}) {
        size_t waits = 0, commands = 0;
        {
            OneJob whole;
            StopScope scope(whole.token);
            whole.prepare(kind);
            EXPECT_THROW(engine::job_loop(*whole.app, whole.run), StopSignal);
            ASSERT_EQ(whole.app->attrs.integer("total_task"), 1) << kind;  // the job ran to its end
            waits = whole.sleeps_seen;
            commands = whole.commands_seen;
        }
        ASSERT_GE(waits, 5u) << kind;
        ASSERT_GE(commands, 10u) << kind;
        for (auto [where, count] : {std::pair{OneJob::Where::InSleep, waits}, {OneJob::Where::InCommand, commands}}) {
            for (size_t k = 0; k < count; ++k) {
                SCOPED_TRACE(kind + (where == OneJob::Where::InSleep ? ", Stop in wait " : ", Stop in command ") +
                             std::to_string(k));
                OneJob j;
                StopScope scope(j.token);
                j.prepare(kind, where, k);
                EXPECT_THROW(engine::job_loop(*j.app, j.run), StopSignal);
                j.expect_silent_end();
            }
        }
    }
}
