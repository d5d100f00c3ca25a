#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/jobfile.h"
#include "core/version_check.h"
#include "fakes.h"

using namespace tavix;
using namespace tavix::testing;
namespace fs = std::filesystem;

namespace {

// Runs a test in a fresh working folder.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("tavix-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    fs::path old_, dir_;
};

}  // namespace

TEST_F(InTempFolder, JobFileReading) {
    using V = std::vector<std::string>;
    EXPECT_EQ(read_job_file("missing.txt"), V{});
    struct Case { std::string bytes; V ids; };
    const Case cases[] = {
        {"", {""}},
        {"123\n456", {"123", "456"}},
        {"123\n", {"123", ""}},
        {" 123 \r\n456", {"123", "456"}},
        {"1\r2\r\n\n3", {"1", "2", "", "3"}},
        {"12\xff" "3\n4", {"123", "4"}},  // undecodable bytes are dropped
    };
    for (const auto& c : cases) {
        write("ids.txt", c.bytes);
        EXPECT_EQ(read_job_file("ids.txt"), c.ids) << c.bytes;
    }
}

TEST_F(InTempFolder, JobFileThatIsAFolderFailsNamingIt) {
    fs::create_directory(react_cache_file);
    try {
        read_job_file(react_cache_file);
        FAIL() << "no error";
    } catch (const OSError& e) {
        EXPECT_NE(std::string(e.what()).find(react_cache_file), std::string::npos) << e.what();
    }
}

TEST_F(InTempFolder, ConstructionStateReadsBothJobFiles) {
    write(react_cache_file, "1\n2");
    Fixture f;
    AppCore core(f.services());
    core.init_state();
    EXPECT_EQ(core.attrs.get("tiktok_react_job_cache"), json({"1", "2"}));
    EXPECT_EQ(core.attrs.get("tiktok_follow_job_cache"), json::array());
    EXPECT_EQ(core.attrs.get("stop_state"), json(true));
    EXPECT_EQ(core.attrs.get("mode"), json(nullptr));
    EXPECT_EQ(core.attrs.get("mode_lis"), json({"", "Follow", "Love", "Follow+Love", "Comment"}));
    EXPECT_EQ(core.attrs.get("default_value").size(), 24u);
    EXPECT_FALSE(core.attrs.has("modes"));  // worker attributes come with the first settings copy
}

TEST(Console, PrintcolorBytes) {
    Fixture f;
    AppCore core(f.services());
    core.printcolor("Xin chào");
    core.printcolor(42 == 42 ? "ok" : "", color::green);
    EXPECT_EQ(f.console->out,
              "\x1b[36m[09:05:03]\x1b[39m \x1b[33mXin chào\x1b[39m\n"
              "\x1b[36m[09:05:03]\x1b[39m \x1b[32mok\x1b[39m\n");
}

TEST(Console, TitleAndLabels) {
    Fixture f;
    AppCore core(f.services());
    core.init_state();
    core.attrs.set("versions", "2.2.1");
    core.attrs.set("usern", "bob");
    core.attrs.set("balance", 1500);
    core.attrs.set("lastadd", 600);
    core.attrs.set("cache", 3);
    core.attrs.set("total_task", 7);
    core.title();
    ASSERT_EQ(f.console->titles.size(), 1u);
    EXPECT_EQ(f.console->titles[0],
              "Corvane 2.2.1 by Tavix and Brevinald | User: bob | Balance: 1500 xu | Last earn: 600 | "
              "Cache: 3 tasks | Total task: 7 | Error: 0");
    EXPECT_EQ(f.ui->vars["balance_acc"], "Balance: 1500");
    EXPECT_EQ(f.ui->vars["add_xu"], "Xu cộng: 600");
    EXPECT_EQ(f.ui->vars["done_job"], "Task đã làm: 7");
}

TEST(Console, PauseShowsTheNoticeFigureAndSleepsTheDelay) {
    Fixture f;
    AppCore core(f.services());
    core.attrs.set("pause_claim", 10);
    core.pause(5);
    EXPECT_EQ(f.clock->sleeps, std::vector<double>{5});
    EXPECT_EQ(f.console->out, "\x1b[36m[09:05:03]\x1b[39m \x1b[33mTạm dừng trong 10s\x1b[39m\n");
}

// A console that notes, at every write, the flags the key loop sets.
struct FlagWatchingConsole : RecordingConsole {
    AppCore* core = nullptr;
    std::vector<std::string> seen;
    void write(std::string_view bytes) override {
        RecordingConsole::write(bytes);
        seen.push_back(std::string(core->attrs.flag("change_mode") ? "change_mode " : "") +
                       (core->attrs.flag("program_state") ? "program_state" : ""));
    }
};

TEST(Console, KeyLoop) {
    Fixture f;
    auto console = std::make_shared<FlagWatchingConsole>();
    f.console = console;
    AppCore core(f.services());
    console->core = &core;
    core.init_state();
    core.attrs.set("program_state", true);
    std::string keys = "FSTtfft?s" "t";
    size_t i = 0;
    core.key_listen([&] { return i < keys.size() ? (unsigned char)keys[i++] : -1; });
    EXPECT_EQ(i, 9u) << "s ends the loop; the later t is not read";
    EXPECT_TRUE(core.attrs.flag("change_mode"));
    EXPECT_FALSE(core.attrs.flag("run_before_switch_use"));  // toggled on, then off
    EXPECT_FALSE(core.attrs.flag("program_state"));
    const std::string stamp = "\x1b[36m[09:05:03]\x1b[39m ";
    const std::string f_block =
        "\n\n" + stamp +
        "\x1b[36mĐã nhận được lệnh chuyển đổi chế độ. Vui lòng đợi task hiện tại được hoàn thành\x1b[39m\n\n\n";
    EXPECT_EQ(console->out, stamp + "\x1b[33mĐã bật chế độ đổi task linh hoạt\x1b[39m\n" + f_block + f_block +
                                stamp + "\x1b[33mĐã tắt chế độ đổi task linh hoạt\x1b[39m\n"
                                "\n\n" +
                                stamp + "\x1b[32mĐã dừng việc nhận lệnh\x1b[39m\n" +
                                stamp + "\x1b[33mNếu bạn muốn tool dừng nhanh hơn thì nhấn ctrl + c\x1b[39m\n"
                                "\n\n");
    // f sets its flag after its three prints; s clears program_state before its last blank print
    const std::string both = "change_mode program_state";
    EXPECT_EQ(console->seen, (std::vector<std::string>{"program_state", "program_state", "program_state",
                                                       "program_state", both, both, both, both, both, both, both,
                                                       "change_mode "}));
}

TEST(VersionCheck, ReadsTheContentField) {
    struct Case { long status; std::string body; std::optional<std::string> version; };
    const Case cases[] = {
        {200, R"({"content": "Mi4y\nLjE=\n"})", "2.2.1"},
        {200, R"({"content": "Mi4yLjEK"})", "2.2.1\n"},
        {404, R"({"content": "Mi4yLjE="})", std::nullopt},
        {500, "oops", std::nullopt},
        {200, "not json", std::nullopt},
        {200, R"({"name": "version.txt"})", std::nullopt},
        {200, R"({"content": "Mi4yLjE"})", std::nullopt},  // bad padding
        {200, R"({"content": "/w=="})", std::nullopt},     // not UTF-8
    };
    for (const auto& c : cases) {
        FakeHttp http;
        http.replies.push_back({c.status, c.body, {}});
        EXPECT_EQ(fetch_latest_version(http), c.version) << c.body;
        ASSERT_EQ(http.requests.size(), 1u);
        EXPECT_EQ(http.requests[0].method, "GET");
        EXPECT_EQ(http.requests[0].url, version_file_url());  // no query
        EXPECT_TRUE(http.requests[0].headers.empty());
        EXPECT_TRUE(http.requests[0].body.empty());
        EXPECT_EQ(http.requests[0].total_timeout, 15);
    }
    FakeHttp dead;
    dead.fail = true;
    EXPECT_EQ(fetch_latest_version(dead), std::nullopt);
}
