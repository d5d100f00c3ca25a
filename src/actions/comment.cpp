// The comment job.
#include <string>
#include <vector>

#include "actions/actions.h"
#include "actions/common.h"
#include "base/stop.h"
#include "base/text.h"
#include "browser/app/page_helpers.h"

namespace tavix::actions {

namespace {

using namespace detail;
using browser::PointerStep;

constexpr const char* comment_area_xpath =
    R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div)";
constexpr const char* comment_editor_xpath =
    R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div/div[1]/div/div/div/div/div/div/div/span)";
constexpr const char* post_button_xpath =
    R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[2])";

// Dispatches a paste of arguments[1] on the element arguments[0] (Base64).
constexpr const char* paste_script_b64 =
    "CiAgICAgICAgICAgIGNvbnN0IHRleHQgPSBhcmd1bWVudHNbMV07CiAgICAgICAgICAgIGNvbnN0IGRhdGFUcmFuc2ZlciA9IG5ldyBEYXRh"
    "VHJhbnNmZXIoKTsKICAgICAgICAgICAgZGF0YVRyYW5zZmVyLnNldERhdGEoJ3RleHQnLCB0ZXh0KTsKICAgICAgICAgICAgY29uc3QgZXZl"
    "bnQgPSBuZXcgQ2xpcGJvYXJkRXZlbnQoJ3Bhc3RlJywgewogICAgICAgICAgICAgIGNsaXBib2FyZERhdGE6IGRhdGFUcmFuc2ZlciwKICAg"
    "ICAgICAgICAgICBidWJibGVzOiB0cnVlCiAgICAgICAgICAgIH0pOwogICAgICAgICAgICBhcmd1bWVudHNbMF0uZGlzcGF0Y2hFdmVudChl"
    "dmVudCkKICAgICAgICAgICAg";

// Reading a JSON text is a check point of the worker.
json parse_comment_list(const std::string& content) {
    checkpoint();
    json parsed;
    try {
        parsed = json::parse(content);
    } catch (const json::parse_error& e) {
        throw JSONDecodeError(e.what());
    }
    checkpoint();
    if (!parsed.is_array()) throw TypeError("comment list is not a JSON array: " + py_repr(parsed));
    if (parsed.empty()) throw IndexError("Cannot choose from an empty sequence");
    return parsed;
}

// One comment drawn at random from a list of ready-made ones. A list that
// holds anything but texts is refused before the draw: a null or a number is
// no comment to post.
std::string choose_from(AppCore& app, const json& list) {
    if (list.empty()) throw IndexError("Cannot choose from an empty sequence");
    for (const auto& item : list)
        if (!item.is_string()) throw TypeError("comment list holds a value that is no text: " + py_repr(item));
    long long pick = app.services.random->uniform(0, static_cast<long long>(list.size()) - 1);
    std::string text = py_str(list[static_cast<size_t>(pick)]);
    app.printcolor("Nội dung cmt có sẵn: ", color::cyan);
    for (size_t i = 0; i < list.size(); ++i) app.printcolor(std::to_string(i + 1) + ". " + py_str(list[i]));
    app.blank_print();
    app.printcolor("Chọn ngẫu nhiên cmt..", color::cyan);
    return text;
}

// The comment to post: the content itself, or one drawn from the list it
// holds. A service that sends the list as a JSON array rather than as its
// text gets the same choice (its text form would not read back as JSON).
// Content that is neither (null, a number, an object) is an error.
std::string choose_text(AppCore& app, const json& infor) {
    if (infor.is_array()) return choose_from(app, infor);
    if (!infor.is_string())
        throw TypeError("comment content is neither a text nor a list of texts: " + py_repr(infor));
    const std::string& content = infor.get_ref<const std::string&>();
    if (content.find('[') == std::string::npos) return content;
    return choose_from(app, parse_comment_list(content));
}

}  // namespace

ActionResult comment(AppCore& app, const std::string& link, const json& infor) {
    auto& clock = *app.services.clock;
    app.blank_print();
    const std::string text = choose_text(app, infor);
    app.printcolor("Nội dung: " + std::string(color::cyan) + text);
    try {
        browser::open_with_page_stop(app, link);
    } catch (const std::exception& e) {
        app.print_raw(e.what());
    }
    {
        auto handles = browser::need_driver(app)->window_handles();
        if (handles.empty()) throw IndexError("list index out of range");
        browser::need_driver(app)->switch_to_window(handles.front());
    }
    clock.sleep(6);

    bool found_video = false;
    for (const char* xpath : like_button_xpaths)
        if (!browser::need_driver(app)->find_xpath(xpath).empty()) found_video = true;
    if (!found_video) {
        app.printcolor("Không tìm thấy video", color::red);
        return {false, "Video đã xoá"};
    }

    browser::wait_until_element_found(app, *browser::need_driver(app), comment_area_xpath);
    auto editor = browser::need_driver(app)->find_xpath(comment_editor_xpath);
    if (!editor.empty()) {
        using K = PointerStep::Kind;
        browser::need_driver(app)->perform({move_to(editor.front()), step(K::Click)});
        clock.sleep(3);
        browser::Element focused = browser::need_driver(app)->active_element();
        clock.sleep(1);
        browser::need_driver(app)->execute_script(b64decode_lenient(paste_script_b64),
                                                  {browser::element_arg(focused), json(text)});
        app.printcolor("Đã nhập nội dung: " + std::string(color::cyan) + text);
    }
    clock.sleep(static_cast<double>(app.services.random->uniform(5, 10)));
    auto post = browser::need_driver(app)->find_xpath(post_button_xpath);
    if (!post.empty()) {
        app.printcolor("Đã đăng cmt");
        browser::need_driver(app)->execute_script(click_script, {browser::element_arg(post.front())});
    }
    app.printcolor("Đợi " + std::to_string(50) + "s");
    clock.sleep(50);
    return {true, "Thành công"};
}

}  // namespace tavix::actions
