#include "actions/common.h"

#include <cmath>

#include "browser/app/page_helpers.h"

namespace tavix::actions::detail {

void clear_overlay(AppCore& app) {
    auto found = browser::need_driver(app)->find_xpath(overlay_xpath);
    if (found.empty()) return;
    using K = browser::PointerStep::Kind;
    browser::need_driver(app)->perform({move_to(found.front()), step(K::Click)});
}

void refresh(AppCore& app, const std::string& link) {
    json reply = browser::pagetimeout(app);
    browser::need_driver(app)->navigate("about:blank");
    app.services.clock->sleep(2);
    browser::need_driver(app)->navigate(link);
    browser::rmtimeout(app, reply);
}

bool is_zero(AppCore& app, const std::string& name) {
    json v = app.attrs.get(name);
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number()) return v.get<double>() == 0.0;
    return false;
}

long long whole_part(const json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) return static_cast<long long>(v.get<unsigned long long>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d)) throw ValueError("cannot convert float " + py_str(v) + " to integer");
        return static_cast<long long>(std::trunc(d));
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    throw TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                    std::string(v.type_name()) + "'");
}

}  // namespace tavix::actions::detail
