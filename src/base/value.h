// Values as the host runtime has them: JSON values (number or text, list,
// mapping, none), and the runtime's truth, str(), repr() and int() of them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavix {

// Objects keep the order of their keys, as the host runtime's mappings do.
using json = nlohmann::ordered_json;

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
