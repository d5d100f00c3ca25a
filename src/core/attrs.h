// The state of the App object: one store of named values shared by the GUI
// thread and the worker. Values are JSON values, so a state value keeps the
// kind the services or the settings gave it (number or text, list, mapping,
// none) and reaches the host runtime with that kind. Each read and write is
// atomic; nothing else is locked, as the design wants.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "base/value.h"

namespace tavix {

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

}  // namespace tavix
