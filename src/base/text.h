// Text helpers: UTF-8 decoding with the host runtime's rules, white space,
// digits, Base64 and line splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavix {

// Decodes UTF-8, dropping every byte sequence that does not decode.
std::string utf8_drop_invalid(std::string_view bytes);
// True when the bytes are strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_strict_utf8(std::string_view bytes);
// Code points of valid UTF-8 text, and back.
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);

// True for the characters that the host runtime's strip() removes.
bool is_py_space(char32_t c);
// Leading and trailing white space removed, as the host runtime's strip() does.
std::string py_strip(std::string_view text);
// True when at least one character has the Unicode digit property (decimal
// digits of every script, superscript digits and the like).
bool has_numbers(std::string_view text);

// Standard Base64 decoding that skips every character outside the alphabet
// (line breaks, blanks). Fails with a ValueError on a wrong length or padding.
std::string b64decode_lenient(std::string_view text);
std::string b64encode(std::string_view bytes);

// Splits at line feeds, CR LF and lone carriage returns. Every line is kept,
// so an empty text gives one empty line and a final line end an empty last one.
std::vector<std::string> split_lines_keep_empty(std::string_view text);
// A JSON string as the host runtime's JSON writer writes it by default:
// quoted, the short escapes, every character outside printable ASCII as a
// lower-case \u escape (a surrogate pair beyond U+FFFF). The text must be UTF-8.
void append_json_ascii_string(std::string& out, std::string_view utf8);

}  // namespace tavix
