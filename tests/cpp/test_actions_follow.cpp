#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/actions.h"
#include "base/stop.h"
#include "core/buildcfg.h"
#include "fake_browser.h"

using namespace tavix;
using namespace tavix::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using V = std::vector<std::string>;
using D = std::vector<double>;

namespace {

const std::string overlay = R"(//*[@id="app"]/div[2]/div[2]/div[2]/div[1]/div[1])";
const std::string button = R"(//*[@id="app"]/div[2]/div[2]/div/div[1]/div[1]/div[2]/div/div[1]/button)";
const std::string pause_videos =
    R"(videos = document.querySelectorAll("video"); for(video of videos) {video.pause()})";
const std::string click_script = "arguments[0].click();";
const std::string add_script = "cdp Page.addScriptToEvaluateOnNewDocument";
const std::string rm_script = "cdp Page.removeScriptToEvaluateOnNewDocument";

std::string us_link() { return "https://us." + buildcfg::video_domain() + "/@abc"; }
std::string www_link() { return "https://www." + buildcfg::video_domain() + "/@abc"; }

int count(const V& lines, const std::string& line) { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }

V refresh_lines(const std::string& link) {
    return {add_script, "navigate about:blank", "sleep 2", "navigate " + link, rm_script};
}

// A profile page whose follow button f is 36 high and reads the given texts, one per read.
struct ProfilePage : FakeApp {
    std::string link = us_link();
    explicit ProfilePage(std::vector<std::string> reads = {"Follow"}) {
        session->show(button, {el("f")});
        session->say("f", std::move(reads));
        session->rects["f"] = browser::Rect{10, 20, 300, 36};
    }
    actions::ActionResult run() { return actions::follow(*app, link); }
};

const V hold = {"rect f", "perform move f@24,24; down", "sleep 0.2", "perform up"};

}  // namespace

TEST(FollowJob, CheckModeFollowThatHolds) {
    ProfilePage p({"Follow", "", ""});
    EXPECT_EQ(p.run(), (actions::ActionResult{true, "Thành công"}));
    V expected = {add_script, "navigate " + p.link, rm_script, "script " + pause_videos, "sleep 2",
                  "find " + overlay, "find " + button, "text f"};
    expected.insert(expected.end(), hold.begin(), hold.end());
    for (const char* l : {"sleep 11", "text f"}) expected.push_back(l);
    for (const auto& l : refresh_lines(p.link)) expected.push_back(l);
    for (const auto& l : V{"find " + overlay, "find " + button, "text f", "sleep 3"}) expected.push_back(l);
    EXPECT_THAT(p.session->lines(), ElementsAreArray(expected));
    EXPECT_THAT(p.console(), ElementsAre("{yellow}" + p.link, "{yellow}Vui lòng đợi 2s",
                                         "{yellow}Vui lòng đợi kiểm tra lại có phải follow ảo hay không..",
                                         "{green}Follow thành công user: abc", "", ""));
}

TEST(FollowJob, FakeFollowSequences) {
    struct Case {
        const char* name;
        long long retries;
        std::vector<std::string> reads;
        D sleeps;
        int presses;
        int fake_lines;
    };
    const Case cases[] = {
        {"default limit", 1, {"Follow"}, {2, 0.2, 11, 2}, 1, 0},
        // second press: 10 before, 19 after; the third pass waits 26 between its two reloads
        {"three checks", 3, {"Follow"}, {2, 0.2, 11, 2, 10, 0.2, 19, 2, 18, 0.2, 27, 2, 26, 2}, 3, 1},
        // an unknown text is never pressed, but the pass is counted
        {"unknown text", 1, {"Nhắn tin"}, {2, 11, 2}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfilePage p(c.reads);
        p.app->attrs.set("retries_follow_check", c.retries);
        EXPECT_EQ(p.run(), (actions::ActionResult{true, "Nhả follow"}));
        EXPECT_EQ(p.sleeps(), c.sleeps);
        EXPECT_EQ(static_cast<int>(p.session->commands("perform").size()), 2 * c.presses);
        V con = p.console();
        EXPECT_EQ(count(con, "{yellow}Phát hiện folllow ảo! đợi bypass sau 26s"), c.fake_lines);
        EXPECT_THAT(V(con.end() - 3, con.end()), ElementsAre("{cyan}Bỏ qua task ảo", "", ""));
    }
    {
        SCOPED_TRACE("the wait of the third pass lies between its two reloads");
        ProfilePage p;
        p.app->attrs.set("retries_follow_check", 3);
        p.run();
        V lines = p.session->lines();
        auto at = std::find(lines.begin(), lines.end(), "sleep 27");
        ASSERT_NE(at, lines.end());
        V between(at + 2, at + 13);  // after the re-read of the text
        V want = refresh_lines(p.link);
        want.push_back("sleep 26");
        for (const auto& l : refresh_lines(p.link)) want.push_back(l);
        EXPECT_EQ(between, want);
    }
}

TEST(FollowJob, PrivateAccountIsWithdrawn) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        int click_method;
        bool click_fails;
        std::string withdraw_command;
        int presses_before;  // pointer chains before the withdrawal
        D sleeps;
    };
    const Case cases[] = {
        {"request after the press", {"Follow", "Requested"}, 0, false, "click f", 2, {2, 0.2, 11}},
        {"pending from an earlier job", {"Đã yêu cầu"}, 0, false, "click f", 0, {2, 11}},
        {"by the click script", {"Follow", "Đã yêu cầu"}, 1, false, "script " + click_script, 0, {2, 11}},
        {"withdrawal fails", {"Follow", "Requested"}, 0, true, "click f", 2, {2, 0.2, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfilePage p(c.reads);
        p.app->attrs.set("click_method", c.click_method);
        if (c.click_fails) p.session->fail_on("click");
        EXPECT_EQ(p.run(), (actions::ActionResult{false, "Tài khoản private"}));
        V lines = p.session->lines();
        EXPECT_EQ(static_cast<int>(p.session->commands("perform").size()), c.presses_before);
        EXPECT_EQ(lines.back(), c.withdraw_command);
        EXPECT_EQ(p.sleeps(), c.sleeps);
        V con = p.console();
        V tail = c.click_fails ? V{"{yellow}Đang hủy theo dõi tài khoản riêng tư", "", ""}
                               : V{"{yellow}Đang hủy theo dõi tài khoản riêng tư",
                                   "{green}Đã hủy theo dõi tài khoản riêng tư", "", ""};
        EXPECT_EQ(V(con.end() - static_cast<long>(tail.size()), con.end()), tail);
    }
}

TEST(FollowJob, AlreadyFollowed) {
    {
        SCOPED_TRACE("check mode");
        ProfilePage p({""});
        EXPECT_EQ(p.run(), (actions::ActionResult{false, "Task lặp"}));
        EXPECT_EQ(p.sleeps(), (D{2, 3}));
        EXPECT_TRUE(p.session->commands("perform").empty());
        V con = p.console();
        EXPECT_THAT(V(con.end() - 3, con.end()), ElementsAre("{cyan}Task lặp. Đang bỏ qua..", "", ""));
    }
    {
        SCOPED_TRACE("direct mode presses anyway");
        ProfilePage p({""});
        p.app->attrs.set("fake_followcheck", false);
        EXPECT_EQ(p.run(), (actions::ActionResult{true, "Thành công"}));
        EXPECT_EQ(p.sleeps(), (D{2, 0.2, 2, 3}));  // the hold, then the anti-bot pause
        EXPECT_EQ(static_cast<int>(p.session->commands("perform").size()), 2);
    }
}

TEST(FollowJob, SuccessLinesShowTheHandle) {
    struct Case {
        bool checking;
        std::string link, shown;
    };
    const Case cases[] = {
        {true, us_link(), "abc"},
        {true, www_link(), www_link()},
        {false, www_link(), "abc"},
        {false, us_link(), us_link()},
        {true, us_link() + " " + us_link(), "abc abc"},  // every occurrence goes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ProfilePage p({"Follow", "", ""});
        p.link = c.link;
        p.app->attrs.set("fake_followcheck", c.checking);
        p.app->attrs.set("click_method", 1);
        EXPECT_EQ(p.run(), (actions::ActionResult{true, "Thành công"}));
        EXPECT_EQ(count(p.console(), "{green}Follow thành công user: " + c.shown), 1);
        EXPECT_EQ(count(p.session->lines(), "script " + click_script), 1);
        if (!c.checking) {
            EXPECT_EQ(p.sleeps(), (D{2, 3}));  // no hold, no pause after the script click
            EXPECT_EQ(count(p.console(), "{cyan}Lưu ý: Kiểm tra follow ảo chưa bật!"), 1);
        }
    }
}

TEST(FollowJob, MissingButton) {
    {
        SCOPED_TRACE("no button at all");
        ProfilePage p;
        p.session->show(button, {});
        EXPECT_EQ(p.run(), (actions::ActionResult{false, "Khồng tìm thấy người dùng"}));
        EXPECT_THAT(p.console(), ElementsAre("{yellow}" + p.link, "{yellow}Vui lòng đợi 2s",
                                             "{yellow}Khồng tìm thấy người dùng", "", ""));
        EXPECT_EQ(count(p.session->lines(), "navigate about:blank"), 0);
    }
    {
        SCOPED_TRACE("gone after a pass: one silent reload, not counted");
        ProfilePage p;
        p.app->attrs.set("retries_follow_check", 2);
        p.session->show_sequence(button, {{el("f")}, {}, {el("f")}, {}, {}});
        EXPECT_EQ(p.run(), (actions::ActionResult{false, "Khồng tìm thấy người dùng"}));
        // press, reload, miss + silent reload, press again after 10 s (crcheck 1), reload, miss, miss
        EXPECT_EQ(p.sleeps(), (D{2, 0.2, 11, 2, 2, 10, 0.2, 19, 2, 2}));
        EXPECT_EQ(count(p.console(), "{yellow}Khồng tìm thấy người dùng"), 1);
    }
}

TEST(FollowJob, ErrorsInTheGuards) {
    struct Case {
        const char* name;
        bool checking;
        std::string failing, target;
        V tail;  // console after "Vui lòng đợi"
    };
    const Case cases[] = {
        {"loop guard is silent", true, "text", "f", {}},
        {"loop guard, refresh", true, "navigate", "about:blank",
         {"{yellow}Vui lòng đợi kiểm tra lại có phải follow ảo hay không.."}},
        {"check guard", true, "perform", "",
         {"{yellow}Lỗi không xác định vui lòng liên hệ Discord: " + buildcfg::support_contact(), ""  , ""}},
        {"direct guard", false, "rect", "f",
         {"{cyan}Lưu ý: Kiểm tra follow ảo chưa bật!", "unknown error: boom", "{red}Lỗi không xác định!", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfilePage p;
        p.app->attrs.set("fake_followcheck", c.checking);
        p.session->fail_on(c.failing, c.target);
        EXPECT_EQ(p.run(), (actions::ActionResult{false, "Lỗi"}));
        V con = p.console();
        EXPECT_EQ(V(con.begin() + 2, con.end()), c.tail);
    }
}

TEST(FollowJob, StartErrorsLeaveTheJob) {
    ProfilePage p;
    p.session->gone = true;  // the page opening fails silently, the pause script does not
    EXPECT_THROW(p.run(), browser::BrowserError);
    EXPECT_EQ(p.session->lines(), (V{add_script, "script " + pause_videos}));
}

// A Stop during a browser command of the job passes every guard, the page
// opening's and the withdrawal's included: the job ends through the stop
// signal with that command, and prints nothing after the Stop.
TEST(FollowJob, StopPassesEveryGuard) {
    struct Case {
        const char* name;
        bool checking;
        int click_method;
        std::string command, target;
        std::vector<std::string> reads = {"Follow"};  // of the follow button
    };
    const Case cases[] = {
        {"page opening", true, 0, "navigate", us_link()},
        {"loop guard", true, 0, "find", overlay},
        {"loop guard, re-read", true, 0, "text", "f"},
        {"check guard", true, 0, "perform", ""},
        {"direct guard", false, 1, "script", click_script},
        {"withdrawal", true, 0, "click", "f", {"Follow", "Requested"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfilePage p(c.reads);
        p.app->attrs.set("fake_followcheck", c.checking);
        p.app->attrs.set("click_method", c.click_method);
        auto token = std::make_shared<StopToken>();
        StopScope scope(token);
        size_t printed = 0;
        p.session->when(c.command, c.target, [&] {
            token->request();
            printed = p.fx.console->out.size();
        });
        EXPECT_THROW(p.run(), StopSignal);
        EXPECT_EQ(console_lines(p.fx.console->out.substr(printed)), V{});
        EXPECT_EQ(p.session->log.back().name, c.command);  // nothing done after the stop
    }
}
