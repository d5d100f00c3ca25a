#include "core/app_core.h"

#include "base/stop.h"
#include "core/buildcfg.h"
#include "core/jobfile.h"

namespace tavix {

AppCore::AppCore(Services s) : services(std::move(s)), ui(services.ui) {}

browser::SessionPtr AppCore::driver() const {
    std::lock_guard<std::mutex> lock(driver_m_);
    return driver_;
}

void AppCore::set_driver(browser::SessionPtr session) {
    std::lock_guard<std::mutex> lock(driver_m_);
    driver_ = std::move(session);
}

namespace {
json text_list(const std::vector<std::string>& items) {
    json out = json::array();
    for (const auto& s : items) out.push_back(s);
    return out;
}
}  // namespace

void AppCore::init_state() {
    // step 2
    attrs.set("mode", nullptr);
    attrs.set("balance", 0);
    attrs.set("lastadd", 0);
    attrs.set("usern", nullptr);
    attrs.set("author", "Tavix and Brevinald");
    attrs.set("cache", 0);
    set_driver(nullptr);
    attrs.set("total_task", 0);
    attrs.set("error", 0);
    attrs.set("stop_state", true);
    attrs.set("cache_earn", 0);
    attrs.set("tiktok_follow_job", json::array());
    attrs.set("tiktok_react_job", json::array());
    attrs.set("tiktok_comment_job", json::array());
    // step 3
    attrs.set("tiktok_react_job_cache", text_list(read_job_file(react_cache_file)));
    attrs.set("tiktok_follow_job_cache", text_list(read_job_file(follow_cache_file)));
    // step 4
    attrs.set("tiktok_follow_index", 0);
    attrs.set("tiktok_react_index", 0);
    attrs.set("tiktok_comment_index", 0);
    attrs.set("tempcount", 0);
    attrs.set("change_mode", false);
    attrs.set("key_thread_run", true);
    attrs.set("program_state", false);
    attrs.set("error_claim_follow", 0);
    attrs.set("error_claim_react", 0);
    attrs.set("regex", "bạn được cộng (.*?) xu");
    // step 6 and the mode list of step 7
    attrs.set("option_menu_list", text_list({"", "Webdriver", "Javascript"}));
    attrs.set("claim_xu_method", text_list({"", "API", "Web"}));
    attrs.set("server_list", text_list({"", "www", "us"}));
    attrs.set("api_list", text_list({"", "traodoisub", "tuongtaccheo"}));
    attrs.set("mode_lis", text_list({"", "Follow", "Love", "Follow+Love", "Comment"}));
    // step 9
    attrs.set("default_value", text_list(default_settings()));
}

const std::vector<std::string>& AppCore::default_settings() {
    static const std::vector<std::string> values = {
        "0", "1", "1", "1", "", "2", "4", "Webdriver", "API", "0", "20", "0",
        "2", "10", "12", "12", "www", "", "", "", "", "traodoisub", "Follow", "0"};
    return values;
}

const std::vector<TkVarDef>& AppCore::tk_vars() {
    using K = TkVarDef::Kind;
    // In the order construction creates them (steps 7, 8 and 10).
    static const std::vector<TkVarDef> vars = {
        {"done_job", K::String, "Task đã làm: 0"},
        {"claimed_job", K::String, "Task nhận được: 0"},
        {"balance_acc", K::String, "Balance: 0"},
        {"state", K::String, "Trạng thái: Đã dừng"},
        {"add_xu", K::String, "Xu cộng: 0"},
        {"provider_usern", K::String, "TDS/TTC username: None"},
        {"tik_usern", K::String, "Tiktok username: None"},
        {"rate_text_var", K::String, "Rate: 0% (0/0)"},
        {"tds_username_var", K::String, ""},
        {"id_tiktok_var", K::String, ""},
        {"token_api_var", K::String, ""},
        {"tds_password_var", K::String, ""},
        {"exe_path_value", K::Double, "0.0"},
        {"react_double_click_value", K::Int, "0"},
        {"hide_chrome_value", K::Int, "0"},
        {"simple_g_val", K::Int, "0"},
        {"react_check_value", K::Int, "0"},
        {"follow_check_value", K::Int, "0"},
        {"run_sw_value", K::Int, "0"},
        {"cache_var", K::String, "Cache: 0"},
        {"var_4", K::String, "Webdriver"},
        {"claim_xu", K::String, "API"},
        {"api_var", K::String, "traodoisub"},
        {"server_var", K::String, "www"},
        {"mode_var", K::String, "Follow"},
    };
    return vars;
}

const std::vector<std::string>& AppCore::state_names() {
    static const std::vector<std::string> names = {
        // run control, job kind, statistics
        "stop_state", "program_state", "change_mode", "key_thread_run", "mode", "cache_earn",
        "balance", "lastadd", "usern", "cache", "total_task", "error", "author",
        "current_versions", "versions",
        // job lists, positions, pending claims
        "tiktok_follow_job", "tiktok_react_job", "tiktok_comment_job",
        "tiktok_follow_index", "tiktok_react_index", "tiktok_comment_index", "tempcount",
        "tiktok_react_job_cache", "tiktok_follow_job_cache", "error_claim_follow",
        "error_claim_react", "regex",
        // option lists and built-in settings
        "option_menu_list", "claim_xu_method", "server_list", "api_list", "mode_lis", "default_value",
        // worker attributes and fixed tunables (set by the settings copy)
        "hide_chrome", "fake_react_check", "fake_followcheck", "react_double_click",
        "anti_bot_min_delay", "anti_bot_add_delay", "click_method", "claim_mode",
        "retries_follow_check", "run_before_switch", "run_before_switch_use", "delay_min",
        "delay_max", "cache_follow", "cache_like", "tiktok_server", "tds_username", "tds_passw",
        "idt", "token", "ttc_token", "api", "modes", "simple_gui_val",
        "react_rate", "follow_rate", "pause_claim", "profil", "timeout", "chromeversion",
        // mode parameter set
        "cache_para", "submit_para", "claim_id",
        // set by the worker
        "headers", "comment_rate", "rate_text",
    };
    return names;
}

void AppCore::printcolor(std::string_view content, std::string_view color) {
    services.console->write(format_console_line(services.clock->local_time(), content, color));
}

void AppCore::print_raw(std::string_view text) {
    std::string line(text);
    line += '\n';
    services.console->write(line);
}

void AppCore::blank_print() { services.console->write("\n\n"); }

void AppCore::print_no_line(std::string_view content) { services.console->write(content); }

void AppCore::title() {
    std::string t = "Corvane " + attrs.text("versions") + " by " + attrs.text("author") +
                    " | User: " + attrs.text("usern") + " | Balance: " + attrs.text("balance") +
                    " xu | Last earn: " + attrs.text("lastadd") + " | Cache: " + attrs.text("cache") +
                    " tasks | Total task: " + attrs.text("total_task") + " | Error: " + attrs.text("error");
    services.console->set_title(t);
    ui.set_var("balance_acc", "Balance: " + attrs.text("balance"));
    ui.set_var("add_xu", "Xu cộng: " + attrs.text("lastadd"));
    ui.set_var("done_job", "Task đã làm: " + attrs.text("total_task"));
}

void AppCore::pause(double delay) {
    printcolor("Tạm dừng trong " + attrs.text("pause_claim") + "s");
    services.clock->sleep(delay);
}

void AppCore::key_listen(const std::function<int()>& read_key) {
    while (attrs.flag("key_thread_run")) {
        int key = read_key();
        if (key < 0) return;  // the console has no more input
        if (key == 'f') {
            blank_print();
            printcolor("Đã nhận được lệnh chuyển đổi chế độ. Vui lòng đợi task hiện tại được hoàn thành",
                       color::cyan);
            blank_print();
            attrs.set("change_mode", true);
        } else if (key == 's') {
            blank_print();
            printcolor("Đã dừng việc nhận lệnh", color::green);
            printcolor("Nếu bạn muốn tool dừng nhanh hơn thì nhấn ctrl + c", color::yellow);
            attrs.set("program_state", false);
            blank_print();
            return;
        } else if (key == 't') {
            // Before the first settings copy the switch has no value: taken as off.
            bool on = attrs.has("run_before_switch_use") && attrs.flag("run_before_switch_use");
            if (on) {
                printcolor("Đã tắt chế độ đổi task linh hoạt", color::yellow);
                attrs.set("run_before_switch_use", false);
            } else {
                printcolor("Đã bật chế độ đổi task linh hoạt", color::yellow);
                attrs.set("run_before_switch_use", true);
            }
        }
        // any other byte, a byte outside ASCII included, is ignored
    }
}

long long AppCore::random_num() { return services.random->uniform(0, 2000); }

}  // namespace tavix
