// The state of the App object: one store of named values shared by the GUI
// thread and the worker. Values are JSON values, so a state value keeps the
// kind the services or the settings gave it (number or text, list, mapping,
// none) and reaches the host runtime with that kind. Each read and write is
// atomic; nothing else is locked, as the design wants.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

namespace tavix {

// Objects keep the order of their keys, as the host runtime's mappings do.
using json = nlohmann::ordered_json;

class Attrs {
public:
    bool has(const std::string& name) const;
    // Fails with an AttributeError-kind error when the value was never set.
    json get(const std::string& name) const;
    void set(const std::string& name, json value);
    void erase(const std::string& name);

    // Typed readings (with the host runtime's truth and number rules).
    bool flag(const std::string& name) const;
    long long integer(const std::string& name) const;
    double number(const std::string& name) const;
    std::string text(const std::string& name) const;

private:
    mutable std::mutex m_;
    std::unordered_map<std::string, json> values_;
};

// The host runtime's truth of a value (0, "", empty containers and none are false).
bool truthy(const json& v);
// str() of a value as the host runtime writes it: texts as they are, numbers
// in decimal, True/False/None, containers in their literal form.
std::string py_str(const json& v);
// A floating-point number as the host runtime writes it: the shortest text
// that reads back to the same number, "1e+16" style exponents, ".0" on whole
// numbers; "nan", "inf" and "-inf" for the special values.
std::string py_float_repr(double d);
// repr() of a value (texts quoted).
std::string py_repr(const json& v);
// int() of a value: integers, floats truncated toward zero, texts of digits
// with blanks and a sign around them. Fails with a ValueError otherwise.
long long py_int(const json& v);

}  // namespace tavix
