// TDS: the per-job report, the claim gate, and the claim through the API or
// on the service's web page.
#include "browser/app/page_helpers.h"
#include "core/buildcfg.h"
#include "engine/claims.h"
#include "engine/services.h"

namespace tavix::engine {

namespace {

const char* const tds_marker_xpath = "//*[@id=\"navbarDropdownUser\"]/div/img";
const char* const tds_username_xpath = "//*[@id=\"username\"]";
const char* const tds_password_xpath = "//*[@id=\"password\"]";
const char* const tds_login_xpath = "//*[@id=\"loginclick\"]";
const char* const claim_all_xpath = "//*[@id=\"nhanall\"]";

std::string mode_text(AppCore& app) { return app.attrs.text("mode"); }

void api_claim(AppCore& app, RunValues& run) {
    app.services.clock->sleep(1);
    set_status(app, "Trạng thái: Đang nhận xu..");
    json results = TdsApi(app).claim(app.attrs.text("submit_para"), app.attrs.get("claim_id"));
    if (!tds_claim_readable(results)) {
        app.printcolor(text_form(results));
        app.printcolor("Lỗi khi nhận xu");
        set_status(app, "Trạng thái: Lỗi khi nhận xu");
        app.blank_print();
        return;
    }
    try {
        if (tds_claim_paid(results)) {
            set_status(app, "Trạng thái: Đã nhận xu");
            app.blank_print();
            app.attrs.set("balance", tds_claim_xu(results));
            app.title();
            run.is_claim = true;
            run.raw_add = tds_claim_coins(results);
            app.attrs.set("lastadd", add_numbers(app.attrs.get("lastadd"), run.raw_add));
            app.printcolor("Nhận được " + py_str(run.raw_add) + " xu | Balance: " + app.attrs.text("balance") + " xu",
                           color::green);
            if (run.raw_add == json(0) && mode_text(app) != "tiktok_comment") {
                app.printcolor("Tài khoản bị block: Vì claim đc " + py_str(run.raw_add) + " xu| Số job đã làm: " +
                                   app.attrs.text("total_task"),
                               color::cyan);
                set_status(app, "Trạng thái: Tài khoản bị block vì nhận được 0 xu");
            }
            app.blank_print();
        } else {
            set_status(app, "Trạng thái: Lỗi khi nhận xu");
        }
        if (mode_text(app) == "tiktok_comment") app.attrs.set("cache", 1);
    } catch (const std::exception&) {
        app.printcolor(text_form(results));
        set_status(app, "Trạng thái: Lỗi khi nhận xu");
        app.printcolor("Lỗi khi nhận xu");
        app.blank_print();
    }
}

}  // namespace

void tds_claim_step(AppCore& app, RunValues& run, const json& ids) {
    const bool comment = mode_text(app) == "tiktok_comment";
    if (!comment) {
        json reply = TdsApi(app).report(app.attrs.text("cache_para"), ids);
        app.attrs.set("cache", tds_report_cache(reply));
        app.printcolor("Đang làm nhiệm vụ số: " + app.attrs.text("cache") + " | Tổng nhiệm vụ đã làm: " +
                       app.attrs.text("total_task"));
        app.ui.set_var("cache_var", "Cache: " + app.attrs.text("cache"));
    } else {
        app.attrs.set("claim_id", ids);
    }
    app.title();
    if (!comment && as_number(app.attrs.get("cache"), "cache") < as_number(app.attrs.get("cache_earn"), "cache_earn"))
        return;
    if (app.attrs.get("claim_mode") == json(0))
        api_claim(app, run);
    else
        tds_web_claim(app, run);
}

void tds_web_claim(AppCore& app, RunValues& run) {
    auto driver = browser::need_driver(app);
    driver->navigate(buildcfg::tds_base() + "/");
    try {
        driver->wait_for_presence(tds_marker_xpath, 5);
        app.printcolor("Đã đăng nhập trước đó", color::green);
    } catch (const std::exception&) {
        auto user = driver->find_xpath(tds_username_xpath);
        if (user.empty()) {
            app.printcolor("Đã đăng nhập trước đó", color::green);
        } else {
            app.printcolor("Đang đăng nhập traodoisub");
            driver->send_keys(user.front(), app.attrs.text("tds_username"));
            app.services.clock->sleep(2);
            auto password = driver->find_xpath(tds_password_xpath);
            if (!password.empty()) driver->send_keys(password.front(), app.attrs.text("tds_passw"));
            auto button = driver->find_xpath(tds_login_xpath);
            if (!button.empty()) driver->click(button.front());
            try {
                driver->wait_for_presence(tds_marker_xpath, 10);
                app.printcolor("Đã đăng nhập", color::green);
            } catch (const std::exception&) {
                if (!driver->find_xpath(tds_username_xpath).empty()) {
                    app.printcolor("Sai mật khẩu", color::red);
                    app.attrs.set("key_thread_run", false);
                    throw WorkerExit{};
                }
            }
        }
    }
    driver->navigate(buildcfg::tds_base() + (mode_text(app) == "tiktok_like" ? "/ex/tiktok_like/" : "/ex/tiktok_follow/"));
    driver->set_implicit_wait(5);
    app.services.clock->sleep(5);
    set_status(app, "Trạng thái: Đang nhận xu..");
    auto claim_all = driver->find_xpath(claim_all_xpath);
    if (!claim_all.empty()) {
        app.printcolor("Đã nhận xu");
        set_status(app, "Trạng thái: Đã nhận xu");
        driver->execute_script("arguments[0].click();", {browser::element_arg(claim_all.front())});
    }
    app.services.clock->sleep(5);
    json reply = TdsApi(app).profile();
    run.is_claim = true;
    long long xu = tds_profile_xu(reply);
    run.raw_add = xu - app.attrs.integer("balance");
    app.attrs.set("balance", xu);
    app.printcolor("Nhận được " + py_str(run.raw_add) + " xu | Balance: " + app.attrs.text("balance") + " xu",
                   color::green);
    app.attrs.set("lastadd", add_numbers(app.attrs.get("lastadd"), run.raw_add));
    if (run.raw_add == json(0)) {
        app.printcolor("Tài khoản bị block: Vì " + py_str(run.raw_add) + " xu | Số job đã làm: " +
                           app.attrs.text("total_task"),
                       color::cyan);
        set_status(app, "Trạng thái: Tài khoản bị block vì nhận được 0 xu");
    }
    if (mode_text(app) == "tiktok_comment") app.attrs.set("cache", 1);
    app.blank_print();
}

}  // namespace tavix::engine
