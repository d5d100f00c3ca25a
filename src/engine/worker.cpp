// The worker's start-up: browser, video-site login, the optional move to a
// headless browser, the video-site user name and the coin-service account.
#include "engine/worker.h"

#include "base/stop.h"
#include "browser/app/chrome.h"
#include "browser/app/page_helpers.h"
#include "core/buildcfg.h"
#include "engine/claims.h"
#include "engine/job_lists.h"
#include "engine/services.h"

namespace tavix::engine {

namespace {

using browser::SessionPtr;

// Video-site pages and elements of the login.
const char* const marker_xpath = "//*[@id=\"app\"]/div[1]/div/div[2]/div[4]";
// Clicked to open the login form. automatic_login only looks for it once marker_xpath, which it
// treats as present only when logged in, is absent.
const char* const header_login_xpath = "//*[@id=\"app\"]/div[1]/div/div[2]/button";
// When this frame is found, the form steps use variant 1 of each pair below and the driver works
// inside the frame until automatic_login switches back.
const char* const login_frame_xpath = "/html/body/div[7]/div[2]/div/iframe";
const char* const profile_link_xpath = "//*[@id=\"app\"]/div[1]/div/div[2]/div[4]/div/ul/li[1]/a";

// The steps of the login form, variant 0 on the page, variant 1 in the frame.
const char* const use_username_or_mail_xpaths[2] = {
    "//*[@id=\"loginContainer\"]/div/div/a[2]/div", "//*[@id=\"root\"]/div/div[1]/div/div[1]/div[2]/div[2]"};
const char* const use_username_or_mail_to_login_xpaths[2] = {
    "//*[@id=\"loginContainer\"]/div/form/div[2]/a", "//*[@id=\"root\"]/div/div[1]/form/div[1]/a"};
const char* const username_input_xpath[2] = {
    "//*[@id=\"loginContainer\"]/div/form/div[3]/input", "//*[@id=\"root\"]/div/div[1]/form/div[2]/div/input"};
const char* const password_input_xpath[2] = {
    "//*[@id=\"loginContainer\"]/div/form/div[4]/div/input", "//*[@id=\"root\"]/div/div[1]/form/div[3]/div/input"};
const char* const log_in_button_xpaths[2] = {"//*[@id=\"loginContainer\"]/div/form/button",
                                             "//*[@id=\"root\"]/div/div[1]/form/button"};

// Opened first and again in the headless browser before cookies are loaded, because WebDriver adds
// a cookie only for the domain of the page that is open.
std::string start_page() { return "https://www." + buildcfg::video_domain() + "/vi-VN"; }
std::string site_root() { return "https://" + buildcfg::video_domain(); }

// Looked up afresh at every use, so each call after headless_hand_off reaches the driver that
// app.set_driver installed rather than the one that quit.
SessionPtr drv(AppCore& app) { return browser::need_driver(app); }

void wait_for(AppCore& app, const std::string& xpath) {
    browser::wait_until_element_found(app, *drv(app), xpath);
}

// Fills the form with tds_username and tds_passw and submits it. It returns early when already
// logged in or when no header button exists. Otherwise it waits for the form with no time limit.
void automatic_login(AppCore& app) {
    if (!drv(app)->find_xpath(marker_xpath).empty()) return;  // already logged in
    auto header = drv(app)->find_xpath(header_login_xpath);
    if (header.empty()) return;
    drv(app)->execute_script("arguments[0].click();", {browser::element_arg(header.front())});
    app.services.clock->sleep(2);
    // Set only by the branch that breaks the loop: 1 when the form is in the frame, 0 when it is
    // on the page.
    int auto_login_xpath_index;
    for (;;) {  // the form comes on the page or in a frame; two looks a second
        auto frames = drv(app)->find_xpath(login_frame_xpath);
        if (!frames.empty()) {
            drv(app)->switch_to_frame(frames.front());
            auto_login_xpath_index = 1;
            break;
        }
        if (!drv(app)->find_xpath(use_username_or_mail_xpaths[0]).empty()) {
            auto_login_xpath_index = 0;
            break;
        }
        app.services.clock->sleep(0.5);
    }
    const int i = auto_login_xpath_index;
    wait_for(app, use_username_or_mail_xpaths[i]);
    drv(app)->click(drv(app)->find_xpath(use_username_or_mail_xpaths[i]).at(0));
    browser::click_button(app, use_username_or_mail_xpaths[i]);
    wait_for(app, use_username_or_mail_to_login_xpaths[i]);
    browser::click_button(app, use_username_or_mail_to_login_xpaths[i]);
    wait_for(app, username_input_xpath[i]);
    drv(app)->send_keys(drv(app)->find_xpath(username_input_xpath[i]).at(0), app.attrs.text("tds_username"));
    wait_for(app, password_input_xpath[i]);
    drv(app)->send_keys(drv(app)->find_xpath(password_input_xpath[i]).at(0), app.attrs.text("tds_passw"));
    app.services.clock->sleep(1);
    wait_for(app, log_in_button_xpaths[i]);
    browser::click_button(app, log_in_button_xpaths[i]);
    // The form is only submitted here; it is start_up's wait for the marker that confirms the
    // login.
    set_status(app, "Trạng thái: Đợi đăng nhập");
    // nullopt returns to the top-level page, so later marker lookups in start_up are not confined
    // to the login frame.
    drv(app)->switch_to_frame(std::nullopt);
}

// Moves the login of the visible browser into a new headless one.
void headless_hand_off(AppCore& app) {
    set_status(app, "Trạng thái: Đang lấy cookie");
    // Read before quit, while the visible session still exists; afterwards these cookies are the
    // only carrier of the login.
    json cookies = drv(app)->cookies();
    drv(app)->quit();
    set_status(app, "Trạng thái: Đang khởi động chrome headless");
    app.set_driver(browser::chrome(app, true));
    // The page is opened, its own cookies are cleared, and the saved ones are added, in that
    // order, so that only the visible browser's cookies remain for the domain.
    drv(app)->navigate(start_page());
    drv(app)->delete_all_cookies();
    set_status(app, "Trạng thái: Đang load cookie");
    for (const auto& cookie : cookies) drv(app)->add_cookie(cookie);
    browser::open_with_page_stop(app, site_root());
}

void read_user_name(AppCore& app) {
    auto marker = drv(app)->find_xpath(marker_xpath);
    if (marker.empty()) return;
    drv(app)->click(marker.front());
    auto links = drv(app)->find_xpath(profile_link_xpath);
    if (links.empty()) return;
    auto href = drv(app)->attribute(links.front(), "href");
    // A missing href raises the TypeError the host runtime would give; start_up discards it like
    // any other error of this step.
    if (!href) throw TypeError("'NoneType' object has no attribute 'split'");
    std::string name = href->substr(href->rfind('/') + 1);
    std::erase(name, '@');
    app.ui.set_var("tik_usern", "Tiktok username: " + name);
}

bool tds_account(AppCore& app) {
    TdsApi tds(app);
    // Only the profile read is guarded: its error text is printed and start-up ends. An error from
    // run_account below leaves start_up.
    try {
        json reply = tds.profile();
        app.attrs.set("usern", tds_profile_user(reply));
        app.attrs.set("balance", tds_profile_xu(reply));
    } catch (const std::exception& e) {
        app.print_raw(e.what());
        return false;
    }
    app.printcolor(tds.run_account());
    return true;
}

bool ttc_account(AppCore& app) {
    // Login errors, such as a KeyError for a reply without a cookie, are not caught here and leave
    // start_up.
    TtcLoginReply reply = TtcApi(app).login();  // stores the login headers
    TtcLogin login = read_ttc_login(reply.body);
    if (!login.success) {
        app.print_raw("\x1b[1;31m " + py_str(login.mess));
        return false;
    }
    app.attrs.set("usern", login.user);
    app.attrs.set("balance", login.sodu);
    return true;
}

}  // namespace

bool start_up(AppCore& app) {
    // 1. the browser
    app.attrs.set("program_state", true);
    // An existing driver is reused; a new one is created only when none is set.
    if (!app.driver()) {
        try {
            app.set_driver(browser::chrome(app));
        } catch (const std::exception& e) {
            // A failed start clears program_state, sets stop_state, drops the driver and tells the
            // user in a box.
            app.attrs.set("program_state", false);
            app.attrs.set("stop_state", true);
            set_status(app, "Trạng thái: Lỗi Webdriver");
            app.set_driver(nullptr);
            app.ui.error_box("Lỗi", std::string("Có lỗi xảy ra: ") + e.what());
            return false;
        }
    }
    // 2. the start page
    set_status(app, "Trạng thái: Đang khởi động ban đầu");
    drv(app)->navigate(start_page());
    // 3 to 5. the login
    bool automatic = app.attrs.flag("simple_gui_val") && !app.attrs.text("tds_username").empty() &&
                     !app.attrs.text("tds_passw").empty();
    if (automatic) {
        automatic_login(app);
    } else {
        set_status(app, "Trạng thái: Đợi đăng nhập");
        wait_for(app, marker_xpath);
        set_status(app, "Trạng thái: Đã đăng nhập");
    }
    // 6. logged in
    wait_for(app, marker_xpath);
    set_status(app, "Trạng thái: Đã đăng nhập");
    // 7. the hand-off to a headless browser
    try {
        set_status(app, "Trạng thái: Đang đăng nhập");
        if (app.attrs.flag("hide_chrome")) headless_hand_off(app);
    } catch (const std::exception& e) {
        app.print_raw(e.what());
        // A failed hand-off only ends start-up when program_state has been turned off meanwhile;
        // otherwise the steps go on.
        if (!app.attrs.flag("program_state")) return false;
    }
    // 8. the video-site user name; an error ends this step silently (a Stop passes)
    wait_for(app, marker_xpath);
    set_status(app, "Trạng thái: Đã đăng nhập");
    try {
        read_user_name(app);
    } catch (const std::exception&) {
    }
    // 9. the coin-service account
    app.printcolor("Đang lấy thông tin");
    set_status(app, "Trạng thái: Đang lấy thông tin");
    // uses_tds picks the provider. A false result ends the worker before the job loop, with the
    // reason already printed.
    if (!(uses_tds(app) ? tds_account(app) : ttc_account(app))) return false;
    app.ui.set_var("provider_usern", "TDS/TTC username: " + app.attrs.text("usern"));
    app.title();
    app.printcolor(std::string(color::yellow) + "Balance: " + app.attrs.text("balance") + " | User: " +
                       app.attrs.text("usern"),
                   color::green);
    return true;
}

// Only WorkerExit is caught here, so any other error escapes to the thread that runs main2.
void main2(AppCore& app) {
    try {
        if (!start_up(app)) return;
        RunValues run;
        job_loop(app, run);
    } catch (const WorkerExit&) {
        // a refused web login ends the worker as one that ends by itself
    }
}

void set_status(AppCore& app, const std::string& text) { app.ui.set_var("state", text); }

// Follows the runtime's + on numbers: booleans are accepted, and any float makes a float result (2
// + 0.5 gives 2.5), otherwise an integer (2 + 3 gives 5).
json add_numbers(const json& a, const json& b) {
    if (!a.is_number() && !a.is_boolean()) throw TypeError("unsupported operand type(s) for +: " + py_repr(a));
    if (!b.is_number() && !b.is_boolean()) throw TypeError("unsupported operand type(s) for +: " + py_repr(b));
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() + b.get<double>();
    return py_int(a) + py_int(b);
}

// Booleans count as 1 or 0. `what` names the value in the TypeError for anything else.
double as_number(const json& v, const char* what) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    throw TypeError(std::string(what) + " must be a number, not " + py_repr(v));
}

}  // namespace tavix::engine
