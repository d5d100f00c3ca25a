#include "core/settings.h"

#include <array>
#include <cstdio>

#include "base/errors.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/protect.h"

namespace tavix {

namespace {

const std::array<std::string, settings_slot_count>& labels() {
    static const std::array<std::string, settings_slot_count> l = {
        "Ẩn chrome(headless)",
        "Kiểm tra tim ảo",
        "Kiểm tra follow ảo",
        "Double click tim",
        "Chrome execute path: ",
        "Tạm dừng task ảo tối thiểu: ",
        "Tạm dừng task ảo tối đa: ",
        "Phương thức click: ",
        "Cách nhận xu(Chỉ tds): ",
        "Số lần kiểm tra job ảo: ",
        "Task chạy trước khi đổi nv: ",
        "Đổi nhiệm vụ",
        "Delay tối thiểu: ",
        "Delay tối đa: ",
        "Follow cache: ",
        "Tim cache: ",
        "Server tiktok: ",
        "Tiktok username: ",
        "Tiktok password: ",
        "Tiktok userid: ",
        "Token: ",
        "API: ",
        "Mode: ",
        "Corvane login",
    };
    return l;
}

bool is_switch_slot(int slot) {
    return slot == 0 || slot == 1 || slot == 2 || slot == 3 || slot == 11 || slot == 23;
}

// The label without its trailing colon and blank, to lead an error message.
std::string field_name(int slot) {
    std::string s = settings_label(slot);
    while (!s.empty() && (s.back() == ' ' || s.back() == ':')) s.pop_back();
    return s;
}

// The switch variable's integer value; its failure names the field.
long long read_switch(SettingsFields& fields, int slot) {
    try {
        return fields.switch_value(slot);
    } catch (const ValueError& e) {
        throw ValueError(field_name(slot) + ": " + e.what());
    } catch (const Error& e) {
        throw Error(field_name(slot) + ": " + e.what(), e.kind());
    }
}

json to_flag(SettingsFields& fields, int slot) { return read_switch(fields, slot) != 0; }

// The spin box's text read as int() reads a text.
long long to_integer(SettingsFields& fields, int slot) {
    try {
        return py_int(json(fields.field_text(slot)));
    } catch (const ValueError& e) {
        throw ValueError(field_name(slot) + ": " + e.what());
    }
}

// 0 when the menu text is element 1 of its option list, 1 otherwise.
json to_choice(AppCore& app, SettingsFields& fields, int slot, const char* option_list) {
    const json options = app.attrs.get(option_list);
    return fields.field_text(slot) == options.at(1) ? 0 : 1;
}

std::string py_type_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "NoneType";
        case json::value_t::boolean: return "bool";
        case json::value_t::number_float: return "float";
        case json::value_t::string: return "str";
        case json::value_t::array: return "list";
        case json::value_t::object: return "dict";
        default: return "int";
    }
}

}  // namespace

const std::string& settings_label(int slot) { return labels().at(static_cast<size_t>(slot)); }

std::string settings_file_text(const std::vector<std::string>& list) {
    std::string out = "{\n    \"settings\": [";
    if (list.empty()) return out + "]\n}";
    for (size_t i = 0; i < list.size(); ++i) {
        out += i == 0 ? "\n        " : ",\n        ";
        append_json_ascii_string(out, utf8_drop_invalid(list[i]));
    }
    return out + "\n    ]\n}";
}

void save_cfg(AppCore& app, SettingsFields& f) {
    Attrs& a = app.attrs;
    // 1
    a.set("react_rate", 500);
    a.set("follow_rate", 1000);
    a.set("pause_claim", 10);
    // 2
    a.set("react_double_click", to_flag(f, 3));
    a.set("api", to_choice(app, f, 21, "api_list"));
    a.set("tds_username", f.field_text(17));
    a.set("tds_passw", f.field_text(password_slot));
    a.set("hide_chrome", to_flag(f, 0));
    a.set("simple_gui_val", to_flag(f, 23));
    a.set("fake_react_check", to_flag(f, 1));
    a.set("anti_bot_min_delay", to_integer(f, 5));
    // 3
    a.set("anti_bot_add_delay", to_integer(f, 6));
    a.set("ttc_token", f.field_text(token_slot));
    a.set("token", f.field_text(token_slot));
    a.set("click_method", to_choice(app, f, 7, "option_menu_list"));
    a.set("claim_mode", to_choice(app, f, 8, "claim_xu_method"));
    a.set("fake_followcheck", to_flag(f, 2));
    a.set("retries_follow_check", to_integer(f, 9) + 1);
    a.set("run_before_switch", to_integer(f, 10));
    a.set("run_before_switch_use", to_flag(f, 11));
    // 4
    a.set("profil", "Selenium");
    a.set("delay_min", to_integer(f, 12));
    a.set("delay_max", to_integer(f, 13));
    a.set("timeout", 20);
    a.set("cache_follow", to_integer(f, 14));
    a.set("cache_like", to_integer(f, 15));
    a.set("tiktok_server", to_choice(app, f, 16, "server_list"));
    a.set("chromeversion", 100);
    // 5: the first equal element; no match keeps the former value
    {
        const json modes = a.get("mode_lis");
        const size_t count = modes.size();
        for (size_t i = 0; i < count; ++i) {
            if (f.field_text(22) == modes[i]) {
                a.set("modes", static_cast<long long>(i));
                break;
            }
        }
    }
    // 6
    a.set("idt", f.field_text(19));
    // 7
    std::vector<std::string> list;
    list.reserve(settings_slot_count);
    for (int slot = 0; slot < settings_slot_count; ++slot)
        list.push_back(is_switch_slot(slot) ? std::to_string(read_switch(f, slot)) : f.field_text(slot));
    // 8: only the file holds the protected form; an empty secret stays empty
    for (int slot : {password_slot, token_slot}) {
        std::string& s = list[static_cast<size_t>(slot)];
        if (!s.empty()) s = platform::protect(utf8_drop_invalid(s));
    }
    save_file(settings_file_name, settings_file_text(list));
}

void set_value_tunables(AppCore& app) {
    app.attrs.set("pause_claim", 5);
    app.attrs.set("timeout", 20);
    app.attrs.set("chromeversion", 100);
}

json load_cfg_data(AppCore& app) {
    const std::string path = platform::join(platform::working_folder(), settings_file_name);
    if (!platform::exists(path)) return app.attrs.get("default_value");

    const std::string text = load_file(settings_file_name);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) throw JSONDecodeError("Unexpected UTF-8 BOM (decode using utf-8-sig)");
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw JSONDecodeError(e.what());
    }
    if (!doc.is_object()) {
        const std::string type = py_type_name(doc);
        if (doc.is_array()) throw TypeError("list indices must be integers or slices, not str");
        if (doc.is_string()) throw TypeError("string indices must be integers, not 'str'");
        throw TypeError("'" + type + "' object is not subscriptable");
    }
    auto it = doc.find("settings");
    if (it == doc.end()) throw KeyError("settings");
    json value = *it;

    size_t length;
    if (value.is_array() || value.is_object()) length = value.size();
    else if (value.is_string()) length = utf8_to_u32(value.get_ref<const std::string&>()).size();
    else throw TypeError("object of type '" + py_type_name(value) + "' has no len()");
    if (length != static_cast<size_t>(settings_slot_count)) return app.attrs.get("default_value");

    // Entries are taken by position: a text gives its characters, a mapping
    // has no entry at a position.
    if (value.is_object()) throw Error(std::to_string(password_slot), "KeyError");
    if (value.is_string()) {
        json chars = json::array();
        for (char32_t c : utf8_to_u32(value.get_ref<const std::string&>())) chars.push_back(u32_to_utf8({&c, 1}));
        value = std::move(chars);
    }
    for (int slot : {password_slot, token_slot}) {
        json& entry = value[static_cast<size_t>(slot)];
        if (!entry.is_string() || !platform::is_protected(entry.get_ref<const std::string&>())) continue;
        if (auto plain = platform::unprotect(entry.get_ref<const std::string&>())) {
            entry = utf8_drop_invalid(*plain);
        } else {
            entry = "";
            app.printcolor("Không giải mã được " + field_name(slot) +
                               " đã lưu (khoá của người dùng khác?). Vui lòng nhập lại",
                           color::red);
        }
    }
    return value;
}

void save_file(const std::string& path, const std::string& data) {
    platform::write_file_atomic(platform::join(platform::working_folder(), path), utf8_drop_invalid(data));
}

std::string load_file(const std::string& path) {
    return utf8_drop_invalid(platform::read_file(platform::join(platform::working_folder(), path)));
}

}  // namespace tavix
