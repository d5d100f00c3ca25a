// The settings: one list of 24 texts whose meaning is their position (slot),
// kept in three places: the window's fields, "Settings.json" in the working
// folder, and the plain worker attributes that save_cfg converts them into.
//
// The window side implements SettingsFields; everything else is here.
#pragma once

#include <string>
#include <vector>

#include "core/app_core.h"

namespace tavix {

inline constexpr const char* settings_file_name = "Settings.json";
inline constexpr int settings_slot_count = 24;
// The two slots stored protected in the file: video-site password and token.
inline constexpr int password_slot = 18;
inline constexpr int token_slot = 20;

// The label of a slot's window field ("Delay tối đa: ", "Đổi nhiệm vụ", ...).
const std::string& settings_label(int slot);

// The window's fields, as save_cfg reads them.
struct SettingsFields {
    // Switch slots 0-3, 11, 23: the integer value of the switch variable (a
    // decimal cut to its integer part). May throw when the variable holds no
    // number.
    virtual long long switch_value(int slot) = 0;
    // Every other slot: the text of the spin box, entry (slots 4, 17, 18: the
    // entry widget itself) or menu variable, exactly as it stands.
    virtual std::string field_text(int slot) = 0;
    virtual ~SettingsFields() = default;
};

// The file's text: the bytes of a JSON writer with an indentation of 4 and
// sorted keys writing {"settings": list}, pure ASCII (every character outside
// ASCII as a lower-case \u escape), no line end after the closing brace.
// Bytes of a slot text that are not UTF-8 are dropped.
std::string settings_file_text(const std::vector<std::string>& list);

// Window to worker attributes and file: sets the fixed tunables and converts
// each field into its worker attribute, one after the other, each attribute
// set as soon as it is converted (a failing conversion leaves earlier ones
// new and later ones old, and writes no file); then writes the list to
// "Settings.json" with the password and token protected. Conversion errors
// are ValueErrors naming the field.
void save_cfg(AppCore& app, SettingsFields& fields);

// The fixed tunables that loading sets: pause_claim 5, timeout 20,
// chromeversion 100.
void set_value_tunables(AppCore& app);

// File to window: the list that set_value puts into the fields. The built-in
// defaults when there is no file or its list is not 24 long; otherwise the
// file's entries unchanged, with the password and token turned back into
// plain text (a protected value that cannot be turned back becomes the empty
// text, with a red console line). A text that is not JSON, no "settings"
// key, or a value without a length fail (JSONDecodeError, KeyError,
// TypeError). The returned value is a JSON array.
json load_cfg_data(AppCore& app);

// Whole-text files under the working folder: written as UTF-8 (bytes that
// are not UTF-8 dropped) by replacing the file in one step, so a crash never
// leaves a half-written file; read back with undecodable bytes dropped.
void save_file(const std::string& path, const std::string& data);
std::string load_file(const std::string& path);

}  // namespace tavix
