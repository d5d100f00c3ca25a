/*
 * Converts between JSON values and Python objects in both directions, recursing through lists and
 * dicts. Anything outside JSON's types raises a Python TypeError.
 */
#include "pyhost/host.h"

#include <pybind11/stl.h>

namespace tavix::py_bind {

py::object to_py(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return py::none();
        case json::value_t::boolean: return py::bool_(v.get<bool>());
        // Signed and unsigned integers are converted separately, so unsigned values above long
        // long's range keep their value.
        case json::value_t::number_integer: return py::int_(v.get<long long>());
        case json::value_t::number_unsigned: return py::int_(v.get<unsigned long long>());
        case json::value_t::number_float: return py::float_(v.get<double>());
        case json::value_t::string: return py::str(v.get_ref<const std::string&>());
        case json::value_t::array: {
            py::list out;
            for (const auto& e : v) out.append(to_py(e));
            return out;
        }
        case json::value_t::object: {
            py::dict out;
            for (const auto& [k, e] : v.items()) out[py::str(k)] = to_py(e);
            return out;
        }
        // Covers the remaining kinds, such as binary or discarded values, which become None.
        default: return py::none();
    }
}

json from_py(py::handle o) {
    if (o.is_none()) return nullptr;
    // bool is tested before int because a Python bool is also an int.
    if (py::isinstance<py::bool_>(o)) return o.cast<bool>();
    if (py::isinstance<py::int_>(o)) return o.cast<long long>();
    if (py::isinstance<py::float_>(o)) return o.cast<double>();
    if (py::isinstance<py::str>(o)) return o.cast<std::string>();
    if (py::isinstance<py::dict>(o)) {
        json out = json::object();
        // Keys go through str(), so a key 1 becomes "1".
        for (auto item : o.cast<py::dict>()) out[py::str(item.first).cast<std::string>()] = from_py(item.second);
        return out;
    }
    // Tuples become JSON arrays, so they come back from to_py as lists.
    if (py::isinstance<py::list>(o) || py::isinstance<py::tuple>(o)) {
        json out = json::array();
        for (auto item : o) out.push_back(from_py(item));
        return out;
    }
    // Names the rejected type in the message, for example "not set".
    throw py::type_error("an App state value must be a bool, number, text, None, list or dict, not " +
                         std::string(py::str(py::type::of(o).attr("__name__"))));
}

}  // namespace tavix::py_bind
