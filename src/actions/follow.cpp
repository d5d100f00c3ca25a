// The follow job.
#include <string>

#include "actions/actions.h"
#include "actions/common.h"
#include "browser/app/page_helpers.h"
#include "core/buildcfg.h"

namespace tavix::actions {

namespace {

using namespace detail;
using browser::Element;
using browser::PointerStep;

constexpr const char* follow_button_xpath = R"(//*[@id="app"]/div[2]/div[2]/div/div[1]/div[1]/div[2]/div/div[1]/button)";
constexpr const char* pause_videos_script =
    R"(videos = document.querySelectorAll("video"); for(video of videos) {video.pause()})";

// The link with every "https://<host>.<domain>/@" removed, leaving the handle.
std::string without_profile_prefix(std::string link, const std::string& host) {
    const std::string prefix = "https://" + host + "." + buildcfg::video_domain() + "/@";
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = link.find(prefix, pos)) != std::string::npos; pos = hit + prefix.size())
        out.append(link, pos, hit - pos);
    out.append(link, pos, std::string::npos);
    return out;
}

bool requested(const std::string& text) { return text == "Requested" || text == "Đã yêu cầu"; }

// Presses the follow button: by the click script, or by holding the pointer
// on it for a moment. Returns true for the hold.
bool press(AppCore& app, const Element& button) {
    if (!is_zero(app, "click_method")) {
        browser::need_driver(app)->execute_script(click_script, {browser::element_arg(button)});
        return false;
    }
    browser::Rect r = browser::need_driver(app)->rect(button);
    int o = static_cast<int>(r.height / 1.5);
    using K = PointerStep::Kind;
    browser::need_driver(app)->perform({move_to(button, std::pair<int, int>(o, o)), step(K::Down)});
    app.services.clock->sleep(0.2);
    browser::need_driver(app)->perform({step(K::Up)});
    return true;
}

// A private account keeps the follow as a request: take it back.
ActionResult withdraw(AppCore& app, const Element& button) {
    app.printcolor("Đang hủy theo dõi tài khoản riêng tư");
    try {
        if (!is_zero(app, "click_method"))
            browser::need_driver(app)->execute_script(click_script, {browser::element_arg(button)});
        else
            browser::need_driver(app)->click(button);
        app.printcolor("Đã hủy theo dõi tài khoản riêng tư", color::green);
    } catch (const std::exception&) {
        // Whatever went wrong, the job is over.
    }
    app.blank_print();
    return {false, "Tài khoản private"};
}

// The press without verification (the fake-follow check is off).
ActionResult direct_press(AppCore& app, const std::string& link, const Element& button, long long delay_antibot) {
    try {
        app.printcolor("Lưu ý: Kiểm tra follow ảo chưa bật!", color::cyan);
        if (press(app, button)) app.services.clock->sleep(static_cast<double>(delay_antibot));
        app.printcolor("Follow thành công user: " + without_profile_prefix(link, "www"), color::green);
        app.blank_print();
        app.services.clock->sleep(3);
        return {true, "Thành công"};
    } catch (const std::exception& e) {
        app.print_raw(e.what());
        app.printcolor("Lỗi không xác định!", color::red);
        app.blank_print();
        return {false, "Lỗi"};
    }
}

ActionResult skip_fake(AppCore& app) {
    app.printcolor("Bỏ qua task ảo", color::cyan);
    app.blank_print();
    return {true, "Nhả follow"};
}

}  // namespace

ActionResult follow(AppCore& app, const std::string& link) {
    auto& clock = *app.services.clock;
    long long delay_antibot = app.attrs.integer("anti_bot_min_delay");
    app.printcolor(link);
    long long totaldelay = app.services.random->uniform(app.attrs.integer("delay_min"), app.attrs.integer("delay_max"));
    try {
        browser::open_with_page_stop(app, link);
    } catch (const std::exception&) {
        // The job goes on with whatever the tab shows.
    }
    browser::need_driver(app)->execute_script(pause_videos_script);
    app.printcolor("Vui lòng đợi " + std::to_string(totaldelay) + "s");
    clock.sleep(static_cast<double>(totaldelay));

    long long crcheck = 0;
    bool flag = false;  // the button was found and no refresh for a miss made since
    try {
        for (;;) {
            clear_overlay(app);
            auto found = browser::need_driver(app)->find_xpath(follow_button_xpath);
            if (found.empty()) {
                if (flag) {
                    flag = false;
                    refresh(app, link);
                    continue;
                }
                app.printcolor("Khồng tìm thấy người dùng");
                app.blank_print();
                return {false, "Khồng tìm thấy người dùng"};
            }
            const Element button = found.front();
            flag = true;
            std::string follow_str = browser::need_driver(app)->text(button);
            if (!app.attrs.flag("fake_followcheck")) return direct_press(app, link, button, delay_antibot);

            if (follow_str == "Follow") {
                try {
                    if (crcheck >= app.attrs.integer("retries_follow_check")) return skip_fake(app);
                    if (crcheck >= 1) {
                        delay_antibot += app.attrs.integer("anti_bot_add_delay");
                        clock.sleep(static_cast<double>(delay_antibot));
                    }
                    press(app, button);
                    app.printcolor("Vui lòng đợi kiểm tra lại có phải follow ảo hay không..");
                } catch (const std::exception&) {
                    app.printcolor("Lỗi không xác định vui lòng liên hệ Discord: " + buildcfg::support_contact());
                    app.blank_print();
                    return {false, "Lỗi"};
                }
            } else if (follow_str.empty()) {
                if (crcheck > 0) {
                    app.printcolor("Follow thành công user: " + without_profile_prefix(link, "us"), color::green);
                    clock.sleep(3);
                    app.blank_print();
                    return {true, "Thành công"};
                }
                app.printcolor("Task lặp. Đang bỏ qua..", color::cyan);
                clock.sleep(3);
                app.blank_print();
                return {false, "Task lặp"};
            }

            if (!app.attrs.flag("fake_followcheck")) continue;
            if (crcheck >= app.attrs.integer("retries_follow_check")) return skip_fake(app);
            delay_antibot += app.attrs.integer("anti_bot_add_delay");
            clock.sleep(static_cast<double>(delay_antibot + 5));
            follow_str = browser::need_driver(app)->text(button);
            if (requested(follow_str)) return withdraw(app, button);
            if (!follow_str.empty() && crcheck > 1) {
                delay_antibot += app.attrs.integer("anti_bot_add_delay");
                app.printcolor("Phát hiện folllow ảo! đợi bypass sau " + std::to_string(delay_antibot) + "s");
                refresh(app, link);
                clock.sleep(static_cast<double>(delay_antibot));
            }
            refresh(app, link);
            ++crcheck;
        }
    } catch (const std::exception&) {
        return {false, "Lỗi"};
    }
}

}  // namespace tavix::actions
