#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/actions.h"
#include "base/stop.h"
#include "fake_browser.h"

using namespace tavix;
using namespace tavix::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using V = std::vector<std::string>;
using D = std::vector<double>;

namespace {

const std::string kLink = "https://www.tiktok.com/@abc/video/7";
const std::string like1 = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div/div[1]/div[1]/div[3]/button[1])";
const std::string like2 = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[1]/div/div[2]/div[2]/button[1])";
const std::string area = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div)";
const std::string editor =
    R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div/div[1]/div/div/div/div/div/div/div/span)";
const std::string post = R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[2])";
const std::string click_script = "arguments[0].click();";

// The paste script, line by line.
std::string paste_script() {
    const std::pair<int, const char*> lines[] = {
        {0, ""},
        {12, "const text = arguments[1];"},
        {12, "const dataTransfer = new DataTransfer();"},
        {12, "dataTransfer.setData('text', text);"},
        {12, "const event = new ClipboardEvent('paste', {"},
        {14, "clipboardData: dataTransfer,"},
        {14, "bubbles: true"},
        {12, "});"},
        {12, "arguments[0].dispatchEvent(event)"},
        {12, ""},
    };
    std::string out;
    for (const auto& [spaces, text] : lines) {
        out += std::string(spaces, ' ') + text + "\n";
    }
    out.pop_back();
    return out;
}

// A video page with everything the comment job looks for.
struct VideoPage : FakeApp {
    VideoPage() {
        session->show(like2, {el("b1")});
        session->show(area, {el("area")});
        session->show(editor, {el("ed")});
        session->show(post, {el("send")});
    }
    actions::ActionResult run(const json& infor) { return actions::comment(*app, kLink, infor); }
};

}  // namespace

TEST(CommentJob, PastesAndPostsAPlainComment) {
    VideoPage p;
    EXPECT_EQ(p.run("hay quá"), (actions::ActionResult{true, "Thành công"}));
    const std::string text = "hay quá";
    EXPECT_THAT(p.session->lines(),
                ElementsAre("cdp Page.addScriptToEvaluateOnNewDocument", "navigate " + kLink,
                            "cdp Page.removeScriptToEvaluateOnNewDocument", "window_handles", "switch_to_window tab-1",
                            "sleep 6", "find " + like1, "find " + like2, "find " + area, "find " + editor,
                            "perform move ed; click", "sleep 3", "active_element", "sleep 1",
                            "script " + paste_script(), "sleep 5", "find " + post, "script " + click_script, "sleep 50"));
    const auto scripts = p.session->commands("script");
    EXPECT_EQ(scripts[0]->args, json::array({browser::element_arg(el("active")), text}));
    EXPECT_EQ(scripts[1]->args, json::array({browser::element_arg(el("send"))}));
    EXPECT_EQ(paste_script().size(), 342u);
    EXPECT_THAT(p.console(), ElementsAre("", "", "{yellow}Nội dung: {cyan}" + text, "{yellow}Đã nhập nội dung: {cyan}" + text,
                                         "{yellow}Đã đăng cmt", "{yellow}Đợi 50s"));
    EXPECT_EQ(p.fx.random->ranges, (std::vector<std::pair<long long, long long>>{{5, 10}}));
}

TEST(CommentJob, PostLineComesBeforeTheClick) {
    VideoPage p;
    size_t lines_at_click = 0;
    p.session->when("script", click_script, [&] { lines_at_click = p.console().size(); });
    p.run("ok");
    ASSERT_GT(lines_at_click, 0u);
    EXPECT_EQ(p.console()[lines_at_click - 1], "{yellow}Đã đăng cmt");
}

TEST(CommentJob, ChoosesFromAListOfComments) {
    VideoPage p;
    p.fx.random->script = {1, 8};
    EXPECT_EQ(p.run(R"(["một", "hai", "ba"])"), (actions::ActionResult{true, "Thành công"}));
    EXPECT_EQ(p.fx.random->ranges, (std::vector<std::pair<long long, long long>>{{0, 2}, {5, 10}}));
    EXPECT_EQ(p.session->commands("script")[0]->args[1], "hai");
    V con = p.console();
    EXPECT_THAT(V(con.begin(), con.begin() + 10),
                ElementsAre("", "", "{cyan}Nội dung cmt có sẵn: ", "{yellow}1. một", "{yellow}2. hai", "{yellow}3. ba", "",
                            "", "{cyan}Chọn ngẫu nhiên cmt..", "{yellow}Nội dung: {cyan}hai"));
    EXPECT_EQ(p.sleeps(), (D{6, 3, 1, 8, 50}));
}

TEST(CommentJob, ChoosesFromAContentSentAsAnArray) {
    VideoPage p;
    p.fx.random->script = {2, 8};
    EXPECT_EQ(p.run(json::array({"một", "hai", "ba"})), (actions::ActionResult{true, "Thành công"}));
    EXPECT_EQ(p.session->commands("script")[0]->args[1], "ba");
    V con = p.console();
    EXPECT_THAT(V(con.begin() + 2, con.begin() + 6),
                ElementsAre("{cyan}Nội dung cmt có sẵn: ", "{yellow}1. một", "{yellow}2. hai", "{yellow}3. ba"));
}

TEST(CommentJob, ContentThatIsNoTextReachesTheWorker) {
    // Nothing is opened, pasted or posted: the error reaches the worker's recovery.
    struct Case {
        json content;
        std::string kind;
    };
    const Case cases[] = {
        {"đẹp [quá]", "JSONDecodeError"},
        {"[]", "IndexError"},
        {json::array(), "IndexError"},
        {R"({"a": [1]})", "TypeError"},
        {nullptr, "TypeError"},
        {42, "TypeError"},
        {1.5, "TypeError"},
        {true, "TypeError"},
        {json{{"nd", "hay"}}, "TypeError"},
        {json::array({"hay", nullptr}), "TypeError"},
        {R"(["hay", 7])", "TypeError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.dump());
        VideoPage p;
        try {
            p.run(c.content);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
        EXPECT_TRUE(p.session->log.empty());
        EXPECT_THAT(p.console(), ElementsAre("", ""));
    }
}

TEST(CommentJob, PageVariants) {
    struct Case {
        const char* name;
        bool like_buttons, has_editor, has_post;
        actions::ActionResult result;
        D sleeps;
        V console_tail;
    };
    const Case cases[] = {
        {"video removed", false, true, true, {false, "Video đã xoá"}, {6}, {"{red}Không tìm thấy video"}},
        {"no editor", true, false, true, {true, "Thành công"}, {6, 5, 50}, {"{yellow}Đã đăng cmt", "{yellow}Đợi 50s"}},
        {"no post button", true, true, false, {true, "Thành công"}, {6, 3, 1, 5, 50},
         {"{yellow}Đã nhập nội dung: {cyan}ok", "{yellow}Đợi 50s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoPage p;
        if (!c.like_buttons) p.session->show(like2, {});
        if (!c.has_editor) p.session->show(editor, {});
        if (!c.has_post) p.session->show(post, {});
        EXPECT_EQ(p.run("ok"), c.result);
        EXPECT_EQ(p.sleeps(), c.sleeps);
        V con = p.console();
        EXPECT_EQ(V(con.begin() + 3, con.end()), c.console_tail);
        V lines = p.session->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "find " + area), c.like_buttons ? 1 : 0);
        EXPECT_EQ(p.session->commands("script").size(),
                  c.like_buttons ? size_t(c.has_editor) + size_t(c.has_post) : 0u);
    }
}

TEST(CommentJob, WaitsForTheCommentArea) {
    VideoPage p;
    p.session->show_sequence(area, {{}, {}, {el("area")}});
    p.run("ok");
    EXPECT_EQ(p.sleeps(), (D{6, 1, 1, 3, 1, 5, 50}));
}

TEST(CommentJob, PageOpeningErrorsArePrintedAndPassed) {
    VideoPage p;
    p.session->fail_on("navigate");
    EXPECT_EQ(p.run("ok"), (actions::ActionResult{true, "Thành công"}));
    V con = p.console();
    EXPECT_EQ(con[3], "unknown error: boom");
    V lines = p.session->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "cdp Page.removeScriptToEvaluateOnNewDocument"), 0);
}

TEST(CommentJob, OtherErrorsAndStopsLeaveTheJob) {
    {
        SCOPED_TRACE("stop while opening the page");
        VideoPage p;
        auto token = std::make_shared<StopToken>();
        StopScope scope(token);
        p.session->when("navigate", kLink, [&] { token->request(); });
        EXPECT_THROW(p.run("ok"), StopSignal);
        EXPECT_EQ(p.session->log.back().name, "navigate");
        EXPECT_EQ(p.console().size(), 3u);
    }
    {
        SCOPED_TRACE("failed paste");
        VideoPage p;
        p.session->fail_on("script", paste_script());
        EXPECT_THROW(p.run("ok"), browser::BrowserError);
    }
    {
        SCOPED_TRACE("no window");
        VideoPage p;
        p.session->handles.clear();
        EXPECT_THROW(p.run("ok"), IndexError);
    }
}
