#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "core/settings.h"
#include "fakes.h"
#include "kill_writer.h"
#include "platform/protect.h"

using namespace tavix;
using namespace tavix::testing;
namespace fs = std::filesystem;

namespace {

using List = std::vector<std::string>;

// The window's fields, held as texts. A switch reads like an integer Tk
// variable: a number, a decimal cut to its integer part, anything else fails.
struct FakeFields : SettingsFields {
    List texts;
    explicit FakeFields(List t) : texts(std::move(t)) {}
    long long switch_value(int slot) override {
        const std::string& t = texts.at(static_cast<size_t>(slot));
        char* end = nullptr;
        double d = std::strtod(t.c_str(), &end);
        if (t.empty() || *end) throw ValueError("expected floating-point number but got \"" + t + "\"");
        return static_cast<long long>(d);
    }
    std::string field_text(int slot) override { return texts.at(static_cast<size_t>(slot)); }
};

List as_list(const json& j) {
    List out;
    for (const auto& e : j) out.push_back(py_str(e));
    return out;
}

// Each test runs in a fresh working folder with its own user configuration.
class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("tavix-settings-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        fs::current_path(dir_ / "work");
        use_config("a");
        app_ = std::make_unique<AppCore>(fx_.services());
        app_->init_state();
    }
    void TearDown() override {
        fs::current_path(old_);
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir_);
    }
    void use_config(const std::string& name) { ::setenv("XDG_CONFIG_HOME", (dir_ / name).c_str(), 1); }
    static void write(const std::string& bytes) { std::ofstream("Settings.json", std::ios::binary) << bytes; }
    static std::string read() {
        std::ifstream in("Settings.json", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static List defaults() { return AppCore::default_settings(); }
    AppCore& app() { return *app_; }

    // The bytes Python's json.dumps({"settings": list}, indent=4, sort_keys=True) gives.
    std::string python_dumps(const List& list) {
        json arr = json::array();
        for (const auto& s : list) arr.push_back(s);
        std::string in = (dir_ / "in.json").string(), script = (dir_ / "dump.py").string();
        std::ofstream(in, std::ios::binary) << arr.dump();
        std::ofstream(script) << "import json, sys\n"
                                 "data = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                 "sys.stdout.write(json.dumps({'settings': data}, indent=4, sort_keys=True))\n";
        FILE* p = ::popen(("python3 '" + script + "' '" + in + "'").c_str(), "r");
        if (!p) return "<no python3>";
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        return ::pclose(p) == 0 ? out : "<python3 failed>";
    }

    Fixture fx_;
    std::unique_ptr<AppCore> app_;
    fs::path old_, dir_;
};

// A list with every kind of awkward text, password and token in slots 18 and 20.
List tricky_list() {
    List l = AppCore::default_settings();
    l[4] = "C:\\Program Files\\Google\\Chrome\\chrome.exe";
    l[12] = " 12 ";
    l[17] = "người dùng";
    l[18] = "mật \"khẩu\" \\ 😀";
    l[19] = "tab\there\nnew\rcr\bbs\ffeed\x01\x1f\x7f";
    l[20] = "token-𝄞-\u2028";
    return l;
}

}  // namespace

TEST_F(SettingsFolder, FileTextIsWhatPythonJsonWrites) {
    List with_nul = defaults();
    with_nul[4] = std::string("a\0b", 3);
    List cases[] = {defaults(), tricky_list(), with_nul, {}, {"\xef\xbf\xbf", "\xc2\x80"}};
    for (const auto& list : cases) EXPECT_EQ(settings_file_text(list), python_dumps(list));

    // a short one spelled out
    EXPECT_EQ(settings_file_text({"C:\\a", "\"Đ\"", "😀"}),
              "{\n    \"settings\": [\n        \"C:\\\\a\",\n        \"\\\"\\u0110\\\"\",\n"
              "        \"\\ud83d\\ude00\"\n    ]\n}");
    // bytes that are not UTF-8 are dropped (a lone surrogate included)
    EXPECT_EQ(settings_file_text({"a\xff" "b\xed\xa0\x80" "c\xc3"}), settings_file_text({"abc"}));
}

TEST_F(SettingsFolder, SaveConvertsEachField) {
    struct Case {
        int slot;
        std::string text;
        std::string attr;
        json expected;  // null: the save fails with a ValueError naming the field
        std::string field = "";
    };
    const Case cases[] = {
        {12, " 12 ", "delay_min", 12},
        {12, "+7", "delay_min", 7},
        {13, "-3", "delay_max", -3},
        {13, "12.5", "delay_max", nullptr, "Delay tối đa"},
        {13, "", "delay_max", nullptr, "Delay tối đa"},
        {5, "abc", "anti_bot_min_delay", nullptr, "Tạm dừng task ảo tối thiểu"},
        {9, "0", "retries_follow_check", 1},
        {9, "4", "retries_follow_check", 5},
        {10, "20", "run_before_switch", 20},
        {14, "7", "cache_follow", 7},
        {15, "8", "cache_like", 8},
        {6, "9", "anti_bot_add_delay", 9},
        {0, "1", "hide_chrome", true},
        {0, "2", "hide_chrome", true},
        {1, "0", "fake_react_check", false},
        {2, "1.7", "fake_followcheck", true},
        {3, "0.5", "react_double_click", false},
        {11, "1", "run_before_switch_use", true},
        {23, "1", "simple_gui_val", true},
        {23, "x", "simple_gui_val", nullptr, "Corvane login"},
        {8, "API", "claim_mode", 0},
        {8, "Web", "claim_mode", 1},
        {8, "web", "claim_mode", 1},
        {8, " API", "claim_mode", 1},
        {8, "", "claim_mode", 1},
        {7, "Javascript", "click_method", 1},
        {16, "us", "tiktok_server", 1},
        {21, "traodoisub", "api", 0},
        {21, "tuongtaccheo", "api", 1},
        {22, "", "modes", 0},
        {22, "Love", "modes", 2},
        {22, "Follow+Love", "modes", 3},
        {22, "Comment", "modes", 4},
        {17, " user ", "tds_username", " user "},
        {18, " pass ", "tds_passw", " pass "},
        {19, "6812", "idt", "6812"},
        {20, "tok ", "token", "tok "},
        {20, "tok ", "ttc_token", "tok "},
    };
    for (const auto& c : cases) {
        fs::remove("Settings.json");
        app().attrs.set(c.attr, "old");
        FakeFields f(defaults());
        f.texts[static_cast<size_t>(c.slot)] = c.text;
        SCOPED_TRACE(std::to_string(c.slot) + " '" + c.text + "'");
        if (c.expected.is_null()) {
            try {
                save_cfg(app(), f);
                ADD_FAILURE() << "no error";
            } catch (const ValueError& e) {
                EXPECT_EQ(std::string(e.what()).rfind(c.field + ": ", 0), 0u) << e.what();
            }
            EXPECT_EQ(app().attrs.get(c.attr), "old");
            EXPECT_FALSE(fs::exists("Settings.json"));
        } else {
            save_cfg(app(), f);
            EXPECT_EQ(app().attrs.get(c.attr), c.expected);
            EXPECT_EQ(app().attrs.get(c.attr).type(), c.expected.type());
            // the file keeps a field's text as it was typed, a switch's integer value
            const bool is_switch = c.attr == "hide_chrome" || c.attr == "fake_react_check" ||
                                   c.attr == "fake_followcheck" || c.attr == "react_double_click" ||
                                   c.attr == "run_before_switch_use" || c.attr == "simple_gui_val";
            EXPECT_EQ(as_list(load_cfg_data(app()))[static_cast<size_t>(c.slot)],
                      is_switch ? std::to_string(f.switch_value(c.slot)) : c.text);
        }
    }
}

TEST_F(SettingsFolder, ModeWithoutMatchKeepsItsValue) {
    FakeFields f(defaults());
    f.texts[22] = "follow";
    save_cfg(app(), f);
    EXPECT_FALSE(app().attrs.has("modes"));  // no save has found a match yet
    f.texts[22] = "Follow+Love";
    save_cfg(app(), f);
    f.texts[22] = "follow";
    save_cfg(app(), f);
    EXPECT_EQ(app().attrs.get("modes"), 3);
}

TEST_F(SettingsFolder, FailedConversionLeavesEarlierAttributesNewAndLaterOnesOld) {
    // the order in which the save sets them
    const List order = {"react_rate", "follow_rate", "pause_claim", "react_double_click", "api",
                        "tds_username", "tds_passw", "hide_chrome", "simple_gui_val", "fake_react_check",
                        "anti_bot_min_delay", "anti_bot_add_delay", "ttc_token", "token", "click_method",
                        "claim_mode", "fake_followcheck", "retries_follow_check", "run_before_switch",
                        "run_before_switch_use", "profil", "delay_min", "delay_max", "timeout",
                        "cache_follow", "cache_like", "tiktok_server", "chromeversion", "modes", "idt"};
    struct Case { int slot; std::string failing_attr; };
    const Case cases[] = {{3, "react_double_click"}, {23, "simple_gui_val"},  {5, "anti_bot_min_delay"},
                          {9, "retries_follow_check"}, {11, "run_before_switch_use"}, {13, "delay_max"},
                          {15, "cache_like"}};
    write("old file");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing_attr);
        for (const auto& a : order) app().attrs.set(a, "old");
        FakeFields f(defaults());
        f.texts[static_cast<size_t>(c.slot)] = "x";
        EXPECT_THROW(save_cfg(app(), f), ValueError);
        bool before = true;
        for (const auto& a : order) {
            if (a == c.failing_attr) before = false;
            EXPECT_EQ(app().attrs.get(a) != "old", before) << a;
        }
        EXPECT_EQ(read(), "old file");
    }
}

TEST_F(SettingsFolder, DefaultsThenSaveWritesTheDefaultListAndSetsTheWorkerAttributes) {
    json loaded = load_cfg_data(app());
    EXPECT_FALSE(fs::exists("Settings.json"));  // loading creates no file
    FakeFields f(as_list(loaded));
    save_cfg(app(), f);

    const List expected_list = {"0", "1", "1", "1", "", "2", "4", "Webdriver", "API", "0", "20", "0",
                                "2", "10", "12", "12", "www", "", "", "", "", "traodoisub", "Follow", "0"};
    EXPECT_EQ(read(), settings_file_text(expected_list));  // empty secrets stay empty
    const std::pair<const char*, json> attrs[] = {
        {"hide_chrome", false}, {"run_before_switch_use", false}, {"simple_gui_val", false},
        {"fake_react_check", true}, {"fake_followcheck", true}, {"react_double_click", true},
        {"anti_bot_min_delay", 2}, {"anti_bot_add_delay", 4}, {"retries_follow_check", 1},
        {"run_before_switch", 20}, {"delay_min", 2}, {"delay_max", 10}, {"cache_follow", 12},
        {"cache_like", 12}, {"click_method", 0}, {"claim_mode", 0}, {"tiktok_server", 0}, {"api", 0},
        {"modes", 1}, {"tds_username", ""}, {"tds_passw", ""}, {"idt", ""}, {"token", ""},
        {"ttc_token", ""}, {"react_rate", 500}, {"follow_rate", 1000}, {"pause_claim", 10},
        {"profil", "Selenium"}, {"timeout", 20}, {"chromeversion", 100}};
    for (const auto& [name, value] : attrs) {
        EXPECT_EQ(app().attrs.get(name), value) << name;
        EXPECT_EQ(app().attrs.get(name).type(), value.type()) << name;
    }
    set_value_tunables(app());
    EXPECT_EQ(app().attrs.get("pause_claim"), 5);
    EXPECT_EQ(app().attrs.get("timeout"), 20);
    EXPECT_EQ(app().attrs.get("chromeversion"), 100);
}

TEST_F(SettingsFolder, LoadingFilesOfEveryShape) {
    List l23 = defaults(), l25 = defaults();
    l23.pop_back();
    l25.push_back("x");
    const json defaults_json = app().attrs.get("default_value");
    json numbers = json::array();
    for (int i = 0; i < 24; ++i) numbers.push_back(i);
    struct Case { std::string file; json expected; std::string error_kind; };
    const Case cases[] = {
        {settings_file_text(l23), defaults_json, ""},
        {settings_file_text(l25), defaults_json, ""},
        {"{\"settings\": " + numbers.dump() + ", \"other\": 1}", numbers, ""},  // entries unchanged
        {"{\r\n\"settings\": [\"a\",\r\n\"b\"]}\r\n", defaults_json, ""},
        {"", nullptr, "JSONDecodeError"},
        {"{\"settings\": [", nullptr, "JSONDecodeError"},
        {"\xEF\xBB\xBF{\"settings\": []}", nullptr, "JSONDecodeError"},
        {"{}", nullptr, "KeyError"},
        {"{\"Settings\": []}", nullptr, "KeyError"},
        {"[]", nullptr, "TypeError"},
        {"{\"settings\": 24}", nullptr, "TypeError"},
        {"{\"settings\": null}", nullptr, "TypeError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file);
        if (c.error_kind.empty()) {
            EXPECT_EQ(load_cfg_data(app()), c.expected);
        } else {
            try {
                load_cfg_data(app());
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), c.error_kind) << e.what();
            }
        }
        EXPECT_EQ(read(), c.file);  // loading never rewrites the file
    }
    fs::remove("Settings.json");
    EXPECT_EQ(load_cfg_data(app()), defaults_json);
    EXPECT_FALSE(fs::exists("Settings.json"));
}

TEST_F(SettingsFolder, PlainPasswordAndTokenLoadAndAreWrittenProtectedNextTime) {
    const List plain = tricky_list();
    const std::string original = settings_file_text(plain);
    write(original);

    json loaded = load_cfg_data(app());
    EXPECT_EQ(as_list(loaded), plain);
    FakeFields f(as_list(loaded));
    save_cfg(app(), f);
    EXPECT_EQ(app().attrs.get("tds_passw"), plain[18]);
    EXPECT_EQ(app().attrs.get("token"), plain[20]);

    const std::string saved = read();
    for (char c : saved) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F));  // pure ASCII
    List stored = as_list(json::parse(saved)["settings"]);
    for (size_t slot : {18u, 20u}) {
        EXPECT_TRUE(platform::is_protected(stored[slot]));
        EXPECT_EQ(platform::unprotect(stored[slot]), plain[slot]);
        stored[slot] = plain[slot];
    }
    // every other slot exactly as it was, byte for byte
    EXPECT_EQ(settings_file_text(stored), original);
    // and back again
    EXPECT_EQ(as_list(load_cfg_data(app())), plain);
    EXPECT_EQ(saved.find("khẩu"), std::string::npos);
    EXPECT_EQ(fx_.console->out, "");
}

TEST_F(SettingsFolder, ProtectedValueOfAnotherUserLoadsEmpty) {
    FakeFields f(tricky_list());
    save_cfg(app(), f);
    use_config("b");  // another user's key
    List expected = tricky_list();
    expected[18] = "";
    expected[20] = "";
    EXPECT_EQ(as_list(load_cfg_data(app())), expected);
    const std::string& out = fx_.console->out;
    EXPECT_NE(out.find(std::string(color::red) + "Không giải mã được Tiktok password"), std::string::npos) << out;
    EXPECT_NE(out.find("Không giải mã được Token"), std::string::npos) << out;
    // a save with new values writes them with this user's key
    f.texts[18] = "new";
    save_cfg(app(), f);
    EXPECT_EQ(as_list(load_cfg_data(app()))[18], "new");
}

TEST_F(SettingsFolder, KillDuringASaveLeavesTheOldOrTheNewFile) {
    List a = tricky_list(), b = defaults();
    b[4] = std::string(20000, 'x');  // a larger file, so a write takes a while
    b[18] = "other";
    FakeFields fa(a), fb(b);
    save_cfg(app(), fa);
    for (int round = 0; round < 20; ++round) {
        int status = kill_while_writing([&](int i) { save_cfg(app(), i % 2 ? fb : fa); },
                                        std::chrono::microseconds(1000 + round * 700));
        ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << "round " << round;
        List now = as_list(load_cfg_data(app()));
        EXPECT_TRUE(now == a || now == b) << "round " << round;
    }
}
