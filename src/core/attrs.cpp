#include "core/attrs.h"

#include "base/errors.h"

namespace tavix {

bool Attrs::has(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_);
    return values_.count(name) != 0;
}

json Attrs::get(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_);
    auto it = values_.find(name);
    if (it == values_.end()) throw Error("'App' object has no attribute '" + name + "'", "AttributeError");
    return it->second;
}

void Attrs::set(const std::string& name, json value) {
    std::lock_guard<std::mutex> lock(m_);
    values_[name] = std::move(value);
}

void Attrs::erase(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_);
    values_.erase(name);
}

bool Attrs::flag(const std::string& name) const { return truthy(get(name)); }

long long Attrs::integer(const std::string& name) const { return py_int(get(name)); }

double Attrs::number(const std::string& name) const {
    json v = get(name);
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return static_cast<double>(py_int(v));
}

std::string Attrs::text(const std::string& name) const { return py_str(get(name)); }

}  // namespace tavix
