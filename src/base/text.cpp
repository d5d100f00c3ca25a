/*
 * Implements UTF-8 scanning and conversion, ICU-based white-space and digit tests, Base64, line
 * splitting and JSON string escaping. scan_sequence is the single validator: it reports the length
 * of a valid sequence, or how many bytes an invalid one spans. utf8_drop_invalid, is_strict_utf8
 * and utf8_to_u32 all step through text with it. Stripping, digit tests and JSON escaping first
 * decode to code points and then work on those.
 */
#include "base/text.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "base/errors.h"

namespace tavix {

namespace {

// The UTF-8 sequence that starts at s[i]: its length when it is valid, else
// 0 with `span` set to how many bytes the invalid part covers (its valid
// prefix, at least 1), as the host runtime's decoder counts them.
size_t scan_sequence(std::string_view s, size_t i, size_t& span) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    span = 1;
    // An ASCII byte is a whole sequence on its own.
    if (c < 0x80) return 1;
    size_t need = 0;
    // lo and hi bound only the second byte. They rule out overlong forms (E0, F0), surrogates (ED)
    // and code points past U+10FFFF (F4). C0, C1 and F5 to FF never start a sequence.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) { need = 2; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) { need = 2; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) { need = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) { need = 3; hi = 0x8F; }
    else return 0;
    size_t k = 1;
    // Stops at the first continuation byte that is out of range, or at the end of the input, so k
    // counts the lead byte plus the valid continuation bytes. For example, E2 82 41 stops at k = 2
    // and returns 0 with span 2, while E2 82 AC reaches k = 3 and returns 3.
    for (; k <= need && i + k < s.size(); ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (t < l || t > h) break;
    }
    span = k;
    return k == need + 1 ? k : 0;
}

size_t valid_sequence(std::string_view s, size_t i) {
    size_t span;
    return scan_sequence(s, i, span);
}

}  // namespace

std::string utf8_drop_invalid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t span;
        size_t n = scan_sequence(bytes, i, span);
        if (n) out.append(bytes.substr(i, n));
        // An invalid run is skipped by its whole span, and the byte that broke it is scanned again
        // as a possible lead byte.
        i += n ? n : span;
    }
    return out;
}

bool is_strict_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = valid_sequence(bytes, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::u32string utf8_to_u32(std::string_view text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t n = valid_sequence(text, i);
        // An invalid lead byte is skipped by itself. Stray continuation bytes never start a valid
        // sequence, so they are skipped the same way.
        if (!n) { ++i; continue; }
        auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
        char32_t c;
        // The masks keep the payload bits of the lead byte (7, 5, 4 or 3 bits) and 6 bits of each
        // continuation byte. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        if (n == 1) c = b(0);
        else if (n == 2) c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        else if (n == 3) c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        else c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

// Writes each code point in the shortest form for its range. The input is expected to hold valid
// code points, as utf8_to_u32 produces.
std::string u32_to_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool is_py_space(char32_t c) {
    if (c >= 0x1C && c <= 0x1F) return true;  // the runtime counts the separators too
    // ICU's White_Space property covers the rest, such as space, tab and the line ends.
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Works on code points, so multi-byte blanks are trimmed whole. Invalid bytes are lost in the
// decoding, so the result is valid UTF-8.
std::string py_strip(std::string_view text) {
    std::u32string u = utf8_to_u32(text);
    size_t b = 0, e = u.size();
    while (b < e && is_py_space(u[b])) ++b;
    while (e > b && is_py_space(u[e - 1])) --e;
    return u32_to_utf8(std::u32string_view(u).substr(b, e - b));
}

bool has_numbers(std::string_view text) {
    for (char32_t c : utf8_to_u32(text)) {
        int type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
        // Only the Decimal and Digit numeric types count, so characters of the plain Numeric type,
        // such as vulgar fractions, do not.
        if (type == U_NT_DECIMAL || type == U_NT_DIGIT) return true;
    }
    return false;
}

std::string b64decode_lenient(std::string_view text) {
    auto value = [](unsigned char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    // quad_pos says which of the four 6-bit groups comes next, left holds the bits not yet written
    // out, and pads counts the '=' signs in a row.
    int quad_pos = 0, pads = 0;
    unsigned left = 0;
    size_t data_chars = 0;
    for (unsigned char c : text) {
        if (c == '=') {
            // A '=' counts only after at least two data characters of a group, and decoding ends
            // once data and pads fill four. An earlier '=' is ignored like any other outside
            // character. For example, "QQ==" returns "A" at its second '='.
            if (quad_pos >= 2 && quad_pos + ++pads >= 4) return out;  // padding ends the data
            continue;
        }
        int v = value(c);
        if (v < 0) continue;
        // A data character resets the pad count, so pads count only when they follow one another
        // directly.
        pads = 0;
        ++data_chars;
        switch (quad_pos) {
            case 0: quad_pos = 1; left = v; break;
            // The 6 bits of the first character and the top 2 bits of this one make a byte, and
            // the low 4 bits wait in left.
            case 1: quad_pos = 2; out += static_cast<char>((left << 2) | (v >> 4)); left = v & 0x0F; break;
            case 2: quad_pos = 3; out += static_cast<char>((left << 4) | (v >> 2)); left = v & 0x03; break;
            default: quad_pos = 0; out += static_cast<char>((left << 6) | v); left = 0; break;
        }
    }
    // A single leftover character in a group can form no byte. data_chars reports the total, for
    // example 5 for "QUJDR".
    if (quad_pos == 1)
        throw ValueError("Invalid base64-encoded string: number of data characters (" +
                         std::to_string(data_chars) + ") cannot be 1 more than a multiple of 4");
    // Two or three characters left without the padding that would end them: "QQ" throws here,
    // while "QQ==" has already returned.
    if (quad_pos != 0) throw ValueError("Incorrect padding");
    return out;
}

// Each group of three bytes gives four characters. A tail of one or two bytes is filled with zero
// bits and padded, so "A" gives "QQ==" and "AB" gives "QUI=".
std::string b64encode(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<std::string> split_lines_keep_empty(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            // CR followed by LF counts as one line end. For example, "a\r\nb\r" gives "a", "b" and
            // "".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    lines.push_back(std::move(current));
    return lines;
}

void append_json_ascii_string(std::string& out, std::string_view utf8) {
    out += '"';
    char buf[16];
    // The text is decoded first, so invalid bytes disappear rather than being escaped.
    for (char32_t c : utf8_to_u32(utf8)) {
        switch (c) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\b': out += "\\b"; continue;
            case U'\f': out += "\\f"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\t': out += "\\t"; continue;
            default: break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            char32_t v = c - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(0xD800 | (v >> 10)));
            out += buf;
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(0xDC00 | (v & 0x3FF)));
            out += buf;
        }
    }
    out += '"';
}

}  // namespace tavix
