// ChromeWithPrefs: the browser session as the host runtime sees it. Its base
// class `_ChromeSession` is our driver launcher's session class; the C++
// session hangs off the instance. The worker never needs these objects: they
// are made when the runtime asks for `App.driver` or starts a browser itself.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/common.h"
#include "browser/launch.h"

using namespace pybind11::literals;

namespace tavix::py_bind {

namespace {

struct SessionHandle {
    browser::SessionPtr session;
};

// The launch options object of the driver launcher.
struct ChromeOptions {
    browser::LaunchOptions options;
};

browser::SessionPtr session_of(py::handle obj) {
    py::object handle = py::getattr(obj, "_session", py::none());
    if (handle.is_none()) throw py::value_error("this browser session was never started");
    return handle.cast<SessionHandle&>().session;
}

py::object type_of(const char* name, py::object base, const char* module = "tavix") {
    return py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)(name, py::make_tuple(base),
                                                                      py::dict("__module__"_a = module));
}

}  // namespace

py::object wrap_session(const browser::SessionPtr& session) {
    py::object cls = py::module_::import("tavix").attr("ChromeWithPrefs");
    py::object obj = cls.attr("__new__")(cls);
    py::setattr(obj, "_session", py::cast(SessionHandle{session}));
    return obj;
}

browser::SessionPtr unwrap_session(py::handle obj) { return session_of(obj); }

py::object make_chrome_class(py::module_& m) {
    py::class_<SessionHandle>(m, "_SessionHandle");
    py::class_<ChromeOptions>(m, "_ChromeOptions")
        .def(py::init<>())
        .def("add_argument", [](ChromeOptions& o, std::string a) { o.options.add_argument(a); })
        .def("add_experimental_option",
             [](ChromeOptions& o, std::string name, py::object value) {
                 o.options.add_experimental_option(name, from_py(value));
             })
        .def_property(
            "headless", [](ChromeOptions& o) { return o.options.headless; },
            [](ChromeOptions& o, bool h) { o.options.headless = h; })
        .def_property_readonly("arguments", [](ChromeOptions& o) { return o.options.arguments; })
        .def_property_readonly("experimental_options", [](ChromeOptions& o) { return to_py(o.options.experimental); });

    // The driver launcher's session class.
    py::object base = type_of("_ChromeSession", py::module_::import("builtins").attr("object"));
    add_method(
        base, "__init__",
        [](py::object self, py::object options, py::object service, long long version, bool use_subprocess,
           bool suppress_welcome) {
            browser::LaunchOptions launch = options.is_none() ? browser::LaunchOptions{}
                                                              : options.cast<ChromeOptions&>().options;
            std::string driver = service.is_none() ? browser::driver_path() : py::str(service).cast<std::string>();
            browser::SessionPtr session;
            {
                py::gil_scoped_release unlocked;
                session = browser::ChromeLauncher().launch(launch, driver, version, use_subprocess, suppress_welcome);
            }
            py::setattr(self, "_session", py::cast(SessionHandle{session}));
        },
        py::kw_only(), py::arg("options") = py::none(), py::arg("service") = py::none(), py::arg("version") = 100,
        py::arg("use_subprocess") = true, py::arg("suppress_welcome") = true);
    add_method(base, "quit", [](py::object self) {
        auto session = session_of(self);
        py::gil_scoped_release unlocked;
        session->quit();
    });
    add_method(base, "get", [](py::object self, std::string url) {
        auto session = session_of(self);
        py::gil_scoped_release unlocked;
        session->navigate(url);
    });
    add_method(base, "execute_script", [](py::object self, std::string script) {
        auto session = session_of(self);
        json result;
        {
            py::gil_scoped_release unlocked;
            result = session->execute_script(script);
        }
        return to_py(result);
    });
    add_method(base, "find_elements_by_xpath", [](py::object self, std::string xpath) {
        auto session = session_of(self);
        std::vector<browser::Element> found;
        {
            py::gil_scoped_release unlocked;
            found = session->find_xpath(xpath);
        }
        py::list ids;
        for (const auto& e : found) ids.append(e.id);
        return ids;
    });
    add_method(base, "get_cookies", [](py::object self) {
        auto session = session_of(self);
        json cookies;
        {
            py::gil_scoped_release unlocked;
            cookies = session->cookies();
        }
        return to_py(cookies);
    });
    py::setattr(m, "_ChromeSession", base);

    py::object cls = type_of("ChromeWithPrefs", base);
    add_method(
        cls, "__init__",
        [base](py::object self, py::object userdir, py::args args, py::object options, py::kwargs kwargs) {
            if (!options.is_none()) py::getattr(self, "_handle_prefs")(options, userdir);
            kwargs["options"] = options;
            base.attr("__init__")(self, *args, **kwargs);
        },
        py::arg("userdir"), py::kw_only(), py::arg("options") = py::none());
    py::cpp_function handle_prefs(
        [](py::object options, std::string userdir) {
            browser::handle_prefs(options.cast<ChromeOptions&>().options, userdir);
        },
        py::name("_handle_prefs"), py::arg("options"), py::arg("userdir"));
    py::setattr(cls, "_handle_prefs", py::module_::import("builtins").attr("staticmethod")(handle_prefs));
    return cls;
}

}  // namespace tavix::py_bind
