// The like job.
#include <string>
#include <vector>

#include "actions/actions.h"
#include "actions/common.h"
#include "browser/app/page_helpers.h"

namespace tavix::actions {

namespace {

using namespace detail;
using browser::Element;
using browser::PointerStep;

// The red heart of a liked video.
constexpr const char* liked_xpath = R"x(//*[@filter="url(#LikeRedShadowColor_filter0_d)"])x";
// The video, in its three page layouts (target of the double click).
constexpr const char* video_xpaths[] = {
    R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[2]/div[1]/div[1]/div[1]/div[3])",
    R"(//*[@id="app"]/div[2]/div[2]/div[1]/div/div/div[2]/div[1]/div/div[1]/img)",
    R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[1]/div[1]/div[2])",
};
constexpr const char* size_probe_checked =
    "return [arguments[0].getBoundingClientRect().height, arguments[0].getBoundingClientRect().width]";
constexpr const char* size_probe_direct = "return [arguments[0].offsetHeight, arguments[0].offsetWidth]";

// The first match of each XPath that matches, in order.
std::vector<Element> first_matches(AppCore& app, const auto& xpaths) {
    std::vector<Element> out;
    for (const char* xpath : xpaths) {
        auto found = browser::need_driver(app)->find_xpath(xpath);
        if (!found.empty()) out.push_back(found.front());
    }
    return out;
}

bool liked(AppCore& app) { return !browser::need_driver(app)->find_xpath(liked_xpath).empty(); }

// Presses like: on the button, or by a double click on the video. The
// checking mode measures the video's box and aims at a third of it; the
// direct mode measures its layout size and aims at the half.
void press(AppCore& app, const Element& button, bool checking) {
    if (!app.attrs.flag("react_double_click")) {
        if (is_zero(app, "click_method"))
            browser::need_driver(app)->click(button);
        else
            browser::need_driver(app)->execute_script(click_script, {browser::element_arg(button)});
        return;
    }
    auto videos = first_matches(app, video_xpaths);
    if (videos.empty()) {
        app.printcolor("Không tìm thấy nút để click", color::cyan);
        return;
    }
    json size = browser::need_driver(app)->execute_script(checking ? size_probe_checked : size_probe_direct,
                                                          {browser::element_arg(videos.front())});
    if (!size.is_array() || size.size() < 2) throw TypeError("size probe gave " + py_repr(size));
    long long x = whole_part(size[0]);
    long long y = whole_part(size[1]);
    long long d = checking ? 3 : 2;
    using K = PointerStep::Kind;
    browser::need_driver(app)->perform(
        {move_to(videos.front(), std::pair<int, int>(static_cast<int>(x / d), static_cast<int>(y / d))),
         step(K::DoubleClick)});
    app.printcolor("Double click");
}

ActionResult unknown_error(AppCore& app, const std::exception& e) {
    app.print_raw(e.what());
    app.printcolor("Lỗi không xác định!", color::red);
    app.blank_print();
    return {false, "Lỗi"};
}

// The press without verification (the fake-like check is off).
ActionResult direct_press(AppCore& app, const std::string& link, const Element& button) {
    try {
        app.printcolor("Lưu ý: Kiểm tra tim ảo chưa bật!", color::cyan);
        if (liked(app)) return {false, "Task lặp"};
        press(app, button, false);
        app.printcolor("Tym thành công video : " + link, color::green);
        app.blank_print();
        return {true, "Thành công"};
    } catch (const std::exception& e) {
        return unknown_error(app, e);
    }
}

}  // namespace

ActionResult reaction(AppCore& app, const std::string& link) {
    auto& clock = *app.services.clock;
    app.printcolor(link);
    try {
        browser::open_with_page_stop(app, link);
    } catch (const std::exception&) {
        // The job goes on with whatever the tab shows.
    }
    app.blank_print();
    long long delay_antibot = app.attrs.integer("anti_bot_min_delay");
    long long totaldelay = app.services.random->uniform(app.attrs.integer("delay_min"), app.attrs.integer("delay_max"));
    app.printcolor("Vui lòng đợi " + std::to_string(totaldelay) + "s");
    clock.sleep(static_cast<double>(totaldelay));
    clock.sleep(1);

    long long crcheck = 0;
    bool flag = false;  // a button was found and no refresh for a miss made since
    try {
        for (;;) {
            clear_overlay(app);
            auto buttons = first_matches(app, like_button_xpaths);
            if (buttons.empty()) {
                if (flag) {
                    flag = false;
                    app.printcolor("Tiktok bị lỗi trang..refresh lại trang.", color::cyan);
                    refresh(app, link);
                    continue;
                }
                app.printcolor("Không tìm thấy video", color::red);
                return {false, "Video đã xoá"};
            }
            flag = true;
            if (!app.attrs.flag("fake_react_check")) return direct_press(app, link, buttons.front());

            try {
                if (liked(app)) {
                    if (crcheck > 0) {
                        app.printcolor("Tym thành công video : " + link, color::green);
                        app.blank_print();
                        clock.sleep(3);
                        return {true, "Thành công"};
                    }
                    app.printcolor("Task lặp. Đang bỏ qua..", color::cyan);
                    clock.sleep(3);
                    app.blank_print();
                    return {false, "Task lặp"};
                }
                if (crcheck >= app.attrs.integer("retries_follow_check")) {
                    app.printcolor("Bỏ qua task ảo", color::cyan);
                    app.blank_print();
                    return {true, "Nhả tim"};
                }
                press(app, buttons.front(), true);
                app.printcolor("Kiểm tra lại tym..");
            } catch (const std::exception& e) {
                return unknown_error(app, e);
            }

            if (!app.attrs.flag("fake_react_check")) continue;
            delay_antibot += app.attrs.integer("anti_bot_add_delay");
            clock.sleep(static_cast<double>(delay_antibot + 5));
            if (crcheck >= 1) {
                delay_antibot += app.attrs.integer("anti_bot_add_delay");
                app.printcolor("Tạm dừng cho chống bot tiktok: " + std::to_string(delay_antibot) + "s");
                refresh(app, link);
            }
            refresh(app, link);
            ++crcheck;
        }
    } catch (const std::exception& e) {
        app.print_raw(e.what());
        return {false, "Lỗi"};
    }
}

}  // namespace tavix::actions
