/*
 * Gives JSON values the host runtime's truth, str(), repr() and int(). py_str and py_repr call
 * each other: py_str writes scalars itself and passes containers to py_repr, while py_repr quotes
 * texts with text_repr, recurses into containers and passes other scalars back to py_str.
 * py_float_repr serves both of them for floats, and also serves error texts. py_int uses py_strip
 * and text_repr, so its errors read like the runtime's.
 */
#include "base/value.h"

#include <cmath>
#include <cstdio>

#include "base/errors.h"
#include "base/text.h"

namespace tavix {

bool truthy(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return false;
        case json::value_t::boolean: return v.get<bool>();
        case json::value_t::number_integer: return v.get<long long>() != 0;
        case json::value_t::number_unsigned: return v.get<unsigned long long>() != 0;
        case json::value_t::number_float: return v.get<double>() != 0.0;
        case json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object: return !v.empty();
        // Any other type, such as binary or discarded, counts as true.
        default: return true;
    }
}

std::string py_float_repr(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // Shortest text that reads back to the same number, with ".0" on whole numbers.
    char buf[64];
    // Keeps the first precision whose text reads back exactly. Seventeen significant digits always
    // round-trip a double, so the loop always ends with a usable text. For example, 0.1 already
    // reads back at precision 1.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    std::string s = buf;
    auto e = s.find('e');
    // %g writes, for example, "1e+16". The sign is kept explicit, and the exponent is trimmed to
    // at least two digits, so "1e+100" keeps three.
    if (e != std::string::npos) {
        // 1e+16 style, exponent at least two digits as the runtime writes it
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        char sign = exp[0] == '-' ? '-' : '+';
        if (exp[0] == '-' || exp[0] == '+') exp = exp.substr(1);
        while (exp.size() > 2 && exp[0] == '0') exp = exp.substr(1);
        if (exp.size() < 2) exp = "0" + exp;
        return mant + "e" + sign + exp;
    }
    // Whole numbers in fixed notation get ".0", so 3.0 gives "3.0".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

namespace {

std::string text_repr(const std::string& s) {
    bool has_single = s.find('\'') != std::string::npos;
    bool has_double = s.find('"') != std::string::npos;
    // Double quotes are chosen only when the text has a single quote and no double quote, so it's
    // gives "it's". Otherwise single quotes are used and any single quote inside is escaped.
    char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (char32_t c : utf8_to_u32(s)) {
        char buf[16];
        if (c == static_cast<char32_t>(quote) || c == U'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == U'\n') out += "\\n";
        else if (c == U'\r') out += "\\r";
        else if (c == U'\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += u32_to_utf8(std::u32string(1, c));
        }
    }
    out += quote;
    return out;
}

}  // namespace

std::string py_repr(const json& v) {
    switch (v.type()) {
        case json::value_t::string: return text_repr(v.get_ref<const std::string&>());
        case json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ", ";
                first = false;
                out += py_repr(e);
            }
            return out + "]";
        }
        case json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [k, e] : v.items()) {
                if (!first) out += ", ";
                first = false;
                // Keys are always quoted as texts, so {"a": 1} gives {'a': 1}.
                out += text_repr(k) + ": " + py_repr(e);
            }
            return out + "}";
        }
        default: return py_str(v);
    }
}

std::string py_str(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "None";
        case json::value_t::boolean: return v.get<bool>() ? "True" : "False";
        case json::value_t::number_integer: return std::to_string(v.get<long long>());
        case json::value_t::number_unsigned: return std::to_string(v.get<unsigned long long>());
        case json::value_t::number_float: return py_float_repr(v.get<double>());
        // A text comes out unquoted here, but inside a container it goes through py_repr and is
        // quoted: ["a"] gives ['a'].
        case json::value_t::string: return v.get<std::string>();
        default: return py_repr(v);
    }
}

long long py_int(const json& v) {
    switch (v.type()) {
        case json::value_t::boolean: return v.get<bool>() ? 1 : 0;
        case json::value_t::number_integer: return v.get<long long>();
        case json::value_t::number_unsigned: return static_cast<long long>(v.get<unsigned long long>());
        case json::value_t::number_float: {
            double d = v.get<double>();
            if (!std::isfinite(d)) throw ValueError("cannot convert float " + py_float_repr(d) + " to integer");
            // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
            return static_cast<long long>(std::trunc(d));
        }
        case json::value_t::string: {
            // Stripping follows the runtime's white-space rules, so " 42\n" reads as 42.
            std::string s = py_strip(v.get_ref<const std::string&>());
            size_t i = 0;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            // Starts true only when something follows the sign, so "" and "-" fail.
            bool digits = i < s.size();
            for (size_t k = i; k < s.size(); ++k) {
                // An underscore counts only between two digits, so "1_000" gives 1000, while "_1",
                // "1_", "1__0" and "+_1" fail.
                if (s[k] == '_' && k > i && k + 1 < s.size() && std::isdigit((unsigned char)s[k + 1]) &&
                    std::isdigit((unsigned char)s[k - 1]))
                    continue;
                if (!std::isdigit(static_cast<unsigned char>(s[k]))) digits = false;
            }
            if (!digits)
                throw ValueError("invalid literal for int() with base 10: " + text_repr(v.get<std::string>()));
            std::string clean;
            for (char c : s)
                if (c != '_') clean += c;
            try {
                // std::stoll throws out_of_range past the long long range, and that becomes the
                // ValueError below.
                return std::stoll(clean);
            } catch (...) {
                throw ValueError("int too large: " + text_repr(v.get<std::string>()));
            }
        }
        default:
            // Null, arrays and objects reach this branch. The message names them NoneType, list or
            // dict.
            throw TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                            std::string(v.is_null() ? "NoneType" : v.is_array() ? "list" : "dict") + "'");
    }
}

}  // namespace tavix
