// The C++ side of the App object: its state, the seams it works through, and
// the console helpers. The host runtime sees the state as App attributes
// (see bindings/); the worker reads and writes it here, without the runtime.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/http.h"
#include "base/random.h"
#include "core/attrs.h"
#include "core/ui.h"

namespace tavix {

// The browser client stands below the App; the App holds its session and
// launcher by declaration only.
namespace browser {
class Session;
class Launcher;
using SessionPtr = std::shared_ptr<Session>;
}  // namespace browser

// Everything the App reaches the outside world through.
struct Services {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Random> random;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<ConsoleOut> console;
    std::shared_ptr<UiSink> ui;
    std::shared_ptr<browser::Launcher> launcher;  // starts Chrome for App.chrome

    // The real ones: system clock and randomness, libcurl, standard output,
    // a queue that the GUI thread drains, and Chrome through ChromeDriver.
    // Made where the module makes the App (bindings/app_class.cpp), above
    // every layer whose real implementation it picks.
    static Services real();
};

// A Tk variable of the App: its attribute name, kind and initial value.
struct TkVarDef {
    enum class Kind { String, Int, Double };
    const char* name;
    Kind kind;
    const char* initial;
};

class AppCore {
public:
    explicit AppCore(Services services);

    Services services;
    Attrs attrs;
    Ui ui;

    // The browser session in `driver`, or null.
    browser::SessionPtr driver() const;
    void set_driver(browser::SessionPtr session);

    // Construction steps 2 to 4 and the option lists of step 6 and 7, the
    // built-in settings of step 9 (everything but the Tk variables). Reads the
    // two job-id files from the working folder.
    void init_state();

    // Console helpers.
    void printcolor(std::string_view content, std::string_view color = color::yellow);
    // A plain print: the text and a line end, no time stamp, no colour.
    void print_raw(std::string_view text);
    // A blank print: a line feed and the print's own line end.
    void blank_print();
    void print_no_line(std::string_view content);
    void title();
    void pause(double delay = 10);
    // The console key loop; read_key gives the next byte, or -1 when the
    // console has no more input (which ends the loop).
    void key_listen(const std::function<int()>& read_key);
    long long random_num();
    static long long random_num_y() { return -1200; }

    // The Tk variables that construction creates, in creation order, and the
    // state names that the host runtime sees as App attributes.
    static const std::vector<TkVarDef>& tk_vars();
    static const std::vector<std::string>& state_names();
    static const std::vector<std::string>& default_settings();

private:
    mutable std::mutex driver_m_;
    browser::SessionPtr driver_;
};

}  // namespace tavix
