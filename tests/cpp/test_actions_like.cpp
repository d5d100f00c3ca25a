#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/actions.h"
#include "base/stop.h"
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

const std::string kLink = "https://www.tiktok.com/@abc/video/1";
const std::string overlay = R"(//*[@id="app"]/div[2]/div[2]/div[2]/div[1]/div[1])";
const std::string like1 = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div/div[1]/div[1]/div[3]/button[1])";
const std::string like2 = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[1]/div/div[2]/div[2]/button[1])";
const std::string liked = R"x(//*[@filter="url(#LikeRedShadowColor_filter0_d)"])x";
const std::string video1 = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[2]/div[1]/div[1]/div[1]/div[3])";
const std::string video2 = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div/div/div[2]/div[1]/div/div[1]/img)";
const std::string video3 = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[1]/div[1]/div[2])";
const std::string probe_checked =
    "return [arguments[0].getBoundingClientRect().height, arguments[0].getBoundingClientRect().width]";
const std::string probe_direct = "return [arguments[0].offsetHeight, arguments[0].offsetWidth]";
const std::string add_script = "cdp Page.addScriptToEvaluateOnNewDocument";
const std::string rm_script = "cdp Page.removeScriptToEvaluateOnNewDocument";

V refresh_lines() {
    return {add_script, "navigate about:blank", "sleep 2", "navigate " + kLink, rm_script};
}

V concat(std::initializer_list<V> parts) {
    V out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

int count(const V& lines, const std::string& line) { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }

// A video page with the like button b1 and a video v1 that the size probes measure.
struct LikePage : FakeApp {
    LikePage() {
        session->show(like1, {el("b1")});
        session->show(video2, {el("v1")});
        session->answer(probe_checked, {json::array({600, 338.5})});
        session->answer(probe_direct, {json::array({600, 338})});
    }
    actions::ActionResult run() { return actions::reaction(*app, kLink); }
};

}  // namespace

TEST(LikeJob, CheckModeWithDefaultsPressesOnceThenGivesUp) {
    LikePage p;
    EXPECT_EQ(p.run(), (actions::ActionResult{true, "Nhả tim"}));

    const V start = {add_script, "navigate " + kLink, rm_script, "sleep 2", "sleep 1"};
    const V press = {"find " + overlay, "find " + like1, "find " + like2, "find " + liked,
                     "find " + video1, "find " + video2, "find " + video3,
                     "script " + probe_checked, "perform move v1@200,112; dblclick", "sleep 11"};
    const V last = {"find " + overlay, "find " + like1, "find " + like2, "find " + liked};
    EXPECT_THAT(p.session->lines(), ElementsAreArray(concat({start, press, refresh_lines(), last})));
    EXPECT_EQ(p.session->commands("script")[0]->args, json::array({{{"element-6066-11e4-a52e-4f735466cecf", "v1"}}}));
    EXPECT_THAT(p.console(), ElementsAre("{yellow}" + kLink, "", "", "{yellow}Vui lòng đợi 2s", "{yellow}Double click",
                                         "{yellow}Kiểm tra lại tym..", "{cyan}Bỏ qua task ảo", "", ""));
    EXPECT_EQ(p.fx.random->ranges, (std::vector<std::pair<long long, long long>>{{2, 10}}));
}

TEST(LikeJob, CheckModeSucceedsWhenTheLikeShowsAfterTheRefresh) {
    LikePage p;
    p.session->show_sequence(liked, {{}, {el("heart")}});
    p.fx.random->script = {7};
    EXPECT_EQ(p.run(), (actions::ActionResult{true, "Thành công"}));
    EXPECT_EQ(p.sleeps(), (D{7, 1, 11, 2, 3}));
    V c = p.console();
    EXPECT_THAT(V(c.end() - 3, c.end()), ElementsAre("{green}Tym thành công video : " + kLink, "", ""));
}

TEST(LikeJob, SecondPressWaitsLongerAndReloadsTwice) {
    LikePage p;
    p.app->attrs.set("retries_follow_check", 2);
    EXPECT_EQ(p.run(), (actions::ActionResult{true, "Nhả tim"}));
    EXPECT_EQ(p.sleeps(), (D{2, 1, 11, 2, 15, 2, 2}));
    V lines = p.session->lines();
    auto at = std::find(lines.begin(), lines.end(), "sleep 15");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(V(at + 1, at + 11), concat({refresh_lines(), refresh_lines()}));
    EXPECT_EQ(count(lines, "perform move v1@200,112; dblclick"), 2);
    EXPECT_EQ(count(p.console(), "{yellow}Tạm dừng cho chống bot tiktok: 14s"), 1);
}

TEST(LikeJob, AlreadyLikedIsARepeatInBothModes) {
    for (bool checking : {true, false}) {
        SCOPED_TRACE(checking);
        LikePage p;
        p.app->attrs.set("fake_react_check", checking);
        p.session->show(liked, {el("heart")});
        EXPECT_EQ(p.run(), (actions::ActionResult{false, "Task lặp"}));
        EXPECT_TRUE(p.session->commands("perform").empty());
        V c = p.console();
        if (checking) {
            EXPECT_EQ(p.sleeps(), (D{2, 1, 3}));
            EXPECT_THAT(V(c.begin() + 4, c.end()), ElementsAre("{cyan}Task lặp. Đang bỏ qua..", "", ""));
        } else {
            EXPECT_EQ(p.sleeps(), (D{2, 1}));
            EXPECT_THAT(V(c.begin() + 4, c.end()), ElementsAre("{cyan}Lưu ý: Kiểm tra tim ảo chưa bật!"));
        }
    }
}

TEST(LikeJob, MissingLikeButton) {
    struct Case {
        const char* name;
        long long retries;
        std::vector<std::vector<browser::Element>> buttons;  // like1 per pass
        actions::ActionResult result;
        int presses;
        int page_errors;  // refresh lines announced for a miss
        int reloads;      // refresh steps of every kind
    };
    const Case cases[] = {
        {"gone at once", 1, {{}}, {false, "Video đã xoá"}, 0, 0, 0},
        {"gone after a press, twice", 1, {{el("b1")}, {}, {}}, {false, "Video đã xoá"}, 1, 1, 2},
        // the refresh for a miss is not a counted pass: the third pass presses
        // again (the second press, with its two reloads)
        {"back after one miss", 2, {{el("b1")}, {}, {el("b1")}, {el("b1")}}, {true, "Nhả tim"}, 2, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LikePage p;
        p.app->attrs.set("retries_follow_check", c.retries);
        p.session->show_sequence(like1, c.buttons);
        EXPECT_EQ(p.run(), c.result);
        EXPECT_EQ(static_cast<int>(p.session->commands("perform").size()), c.presses);
        V con = p.console();
        EXPECT_EQ(count(con, "{cyan}Tiktok bị lỗi trang..refresh lại trang."), c.page_errors);
        EXPECT_EQ(count(con, "{red}Không tìm thấy video"), c.result.second == "Video đã xoá" ? 1 : 0);
        EXPECT_EQ(count(p.session->lines(), "navigate about:blank"), c.reloads);
    }
}

TEST(LikeJob, PressKinds) {
    struct Case {
        const char* name;
        bool checking, double_click;
        int click_method;
        bool videos;
        std::string press;        // the pressing command, "" for none
        V lines_after_wait_line;  // console from the line after "Vui lòng đợi"
    };
    const std::string click_script = "script arguments[0].click();";
    const Case cases[] = {
        {"element click", true, false, 0, true, "click b1", {"{yellow}Kiểm tra lại tym.."}},
        {"click script", true, false, 1, true, click_script, {"{yellow}Kiểm tra lại tym.."}},
        {"double click, no video", true, true, 0, false, "",
         {"{cyan}Không tìm thấy nút để click", "{yellow}Kiểm tra lại tym.."}},
        {"direct double click", false, true, 0, true, "perform move v1@300,169; dblclick",
         {"{cyan}Lưu ý: Kiểm tra tim ảo chưa bật!", "{yellow}Double click", "{green}Tym thành công video : " + kLink, "", ""}},
        {"direct, no video", false, true, 0, false, "",
         {"{cyan}Lưu ý: Kiểm tra tim ảo chưa bật!", "{cyan}Không tìm thấy nút để click",
          "{green}Tym thành công video : " + kLink, "", ""}},
        {"direct element click", false, false, 0, true, "click b1",
         {"{cyan}Lưu ý: Kiểm tra tim ảo chưa bật!", "{green}Tym thành công video : " + kLink, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LikePage p;
        p.app->attrs.set("fake_react_check", c.checking);
        p.app->attrs.set("react_double_click", c.double_click);
        p.app->attrs.set("click_method", c.click_method);
        if (!c.videos) p.session->show(video2, {});
        p.session->show_sequence(liked, {{}, {el("heart")}});
        auto result = p.run();
        EXPECT_EQ(result, (actions::ActionResult{true, "Thành công"}));
        V lines = p.session->lines();
        int presses = count(lines, "click b1") + count(lines, click_script) +
                      static_cast<int>(p.session->commands("perform").size());
        EXPECT_EQ(presses, c.press.empty() ? 0 : 1);
        if (!c.press.empty()) EXPECT_EQ(count(lines, c.press), 1);
        if (c.press == click_script)
            EXPECT_EQ(p.session->commands("script")[0]->args, json::array({browser::element_arg(el("b1"))}));
        V con = p.console();
        V tail(con.begin() + 4, con.begin() + 4 + std::min<long>(c.lines_after_wait_line.size(), con.size() - 4));
        EXPECT_EQ(tail, c.lines_after_wait_line);
        EXPECT_EQ(p.sleeps(), c.checking ? (D{2, 1, 11, 2, 3}) : (D{2, 1}));
    }
}

TEST(LikeJob, AttributesAreReadWhereUsed) {
    // A settings save during the wait after the press turns the check off:
    // the pass ends without a pause and the next pass takes the direct press.
    LikePage p;
    p.app->attrs.set("react_double_click", false);
    p.session->when("click", "b1", [&] { p.app->attrs.set("fake_react_check", false); });
    EXPECT_EQ(p.run(), (actions::ActionResult{true, "Thành công"}));
    EXPECT_EQ(p.sleeps(), (D{2, 1}));
    EXPECT_EQ(count(p.session->lines(), "click b1"), 2);
    EXPECT_EQ(count(p.console(), "{cyan}Lưu ý: Kiểm tra tim ảo chưa bật!"), 1);
}

TEST(LikeJob, ErrorsInTheGuards) {
    struct Case {
        const char* name;
        bool checking;
        std::string failing, target;
        V tail;  // console after "Vui lòng đợi"
    };
    const Case cases[] = {
        // the loop guard prints the error's text only
        {"overlay look-up", true, "find", overlay, {"unknown error: boom"}},
        {"refresh", true, "navigate", "about:blank", {"{yellow}Double click", "{yellow}Kiểm tra lại tym..", "unknown error: boom"}},
        // the check and direct guards add the red line
        {"size probe", true, "script", probe_checked, {"unknown error: boom", "{red}Lỗi không xác định!", "", ""}},
        {"direct press", false, "perform", "",
         {"{cyan}Lưu ý: Kiểm tra tim ảo chưa bật!", "unknown error: boom", "{red}Lỗi không xác định!", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LikePage p;
        p.app->attrs.set("fake_react_check", c.checking);
        p.session->fail_on(c.failing, c.target);
        EXPECT_EQ(p.run(), (actions::ActionResult{false, "Lỗi"}));
        V con = p.console();
        EXPECT_EQ(V(con.begin() + 4, con.end()), c.tail);
    }
}

TEST(LikeJob, BrowserGoneEndsInAnErrorResult) {
    LikePage p;
    p.session->gone = true;
    EXPECT_EQ(p.run(), (actions::ActionResult{false, "Lỗi"}));
    V con = p.console();
    EXPECT_THAT(con, ElementsAre("{yellow}" + kLink, "", "", "{yellow}Vui lòng đợi 2s",
                                 "invalid session id: session deleted because of page crash"));
    EXPECT_EQ(p.session->lines(), (V{add_script, "sleep 2", "sleep 1", "find " + overlay}));
}

TEST(LikeJob, NoDriverIsAnOrdinaryError) {
    LikePage p;
    p.app->set_driver(nullptr);
    EXPECT_EQ(p.run(), (actions::ActionResult{false, "Lỗi"}));
}

TEST(LikeJob, StartErrorsLeaveTheJob) {
    LikePage p;
    p.app->attrs.set("delay_min", 11);
    EXPECT_THROW(p.run(), ValueError);
    EXPECT_TRUE(p.session->commands("find").empty());
}

// A Stop during a browser command of the job passes every guard, the page
// opening's included: the job ends through the stop signal with that command,
// and prints nothing after the Stop.
TEST(LikeJob, StopPassesEveryGuard) {
    struct Case {
        const char* name;
        bool checking;
        std::string command, target;
    };
    const Case cases[] = {
        {"page opening", true, "navigate", kLink},
        {"loop guard", true, "find", overlay},
        {"loop guard, refresh", true, "navigate", "about:blank"},
        {"check guard", true, "find", liked},
        {"check guard, press", true, "perform", ""},
        {"direct guard", false, "find", liked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LikePage p;
        p.app->attrs.set("fake_react_check", c.checking);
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
