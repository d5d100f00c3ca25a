// Child processes and the browser's process tree: every child is collected
// however it ends; a quit, and the watchdog when the program ends however it
// ends, end exactly what the program started (the browser, its helpers, its
// crash handler) and nothing else (apps the browser started, marked or not).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser_processes.h"
#include "platform/process.h"
#include "platform/watchdog.h"
#include "proc_scan.h"

using namespace tavix;
using namespace tavix::testing;
using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

template <class F>
bool within(double seconds, F&& condition) {
    auto deadline = steady::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (steady::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A program whose main thread ends a while before its other thread: the
// process table shows it ended (Z) before it can be collected.
std::vector<std::string> main_thread_ends_first() {
    return {"-c",
            "import ctypes, threading, time\n"
            "threading.Thread(target=time.sleep, args=(0.4,)).start()\n"
            "ctypes.CDLL(None).pthread_exit(None)\n"};
}

// The live processes whose whole command line is exactly `argv`.
std::vector<pid_t> running(const std::vector<std::string>& argv) {
    std::string want;
    for (const auto& a : argv) want += a + '\0';
    std::vector<pid_t> out;
    for (pid_t pid : processes_with(argv.back())) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmd == want) out.push_back(pid);
    }
    return out;
}

// A browser made of copies of the shell and of sleep in a folder of their
// own: its executables are the files of that folder, as Chrome's are. The
// browser starts helpers (one of them a grandchild), a crash handler that
// leaves its tree at once, and three apps: one in its session, one in a
// session of its own, and a copy of the browser's own helper started by an
// app. It notes a SIGTERM in a file and ends at once.
struct FakeBrowser {
    fs::path dir;
    std::string id;
    FakeBrowser() {
        static int n = 0;
        id = std::to_string(::getpid()) + std::to_string(n++);
        dir = fs::temp_directory_path() / ("tavix-tree-" + id);
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (auto [from, to] : {std::pair{"/bin/sh", "chrome"}, {"/bin/sh", "driver"}, {"/bin/sleep", "helper"},
                                {"/bin/sleep", "crashpad"}})
            fs::copy_file(fs::canonical(from), dir / to);
        std::ofstream(dir / "browser.sh") << "trap ': > " << (dir / "term").string() << "; exit 0' TERM\n"
                                          << x("helper") << " " << token(1) << " &\n"
                                          << x("chrome") << " -c '" << x("helper") << " " << token(2) << " & wait' &\n"
                                          << "setsid " << x("chrome") << " -c '" << x("crashpad") << " " << token(3) << " &' &\n"
                                          << "sleep " << token(4) << " &\n"
                                          << "setsid sleep " << token(5) << " &\n"
                                          << "sh -c '" << x("helper") << " " << token(6) << "; :' &\n"
                                          << "wait\n";
    }
    ~FakeBrowser() {
        for (int i = 1; i <= 6; ++i)
            for (pid_t p : processes_with(token(i))) ::kill(p, SIGKILL);
        fs::remove_all(dir);
    }
    std::string x(const char* name) const { return (dir / name).string(); }
    std::string token(int i) const { return std::to_string(9000 + i) + "." + id; }
    std::vector<std::string> helper(int i) const { return {x(i == 3 ? "crashpad" : "helper"), token(i)}; }

    // Starts it as the App does, or through a driver that starts it.
    void start(platform::BrowserProcesses& procs, bool by_driver) const {
        if (by_driver) procs.start_driver(x("driver"), {"-c", x("chrome") + " " + x("browser.sh") + " & wait"});
        else procs.start_browser(x("chrome"), {x("browser.sh")});
        // up, and the crash handler out of the browser's tree
        bool up = within(60, [&] {
            for (int i : {1, 2, 3, 6})
                if (running(helper(i)).size() != 1) return false;
            return running({"sleep", token(4)}).size() == 1 && running({"sleep", token(5)}).size() == 1 &&
                   running({x("chrome"), "-c", x("crashpad") + " " + token(3) + " &"}).empty();
        });
        ASSERT_TRUE(up);
        procs.take_started();
    }
    // The browser's own (its helpers and crash handler), and the apps.
    std::vector<pid_t> ours() const {
        std::vector<pid_t> out;
        for (int i : {1, 2, 3})
            for (pid_t p : running(helper(i))) out.push_back(p);
        return out;
    }
    std::vector<pid_t> apps() const {
        std::vector<pid_t> out;
        for (const auto& argv : {std::vector<std::string>{"sleep", token(4)}, {"sleep", token(5)}, helper(6)})
            for (pid_t p : running(argv)) out.push_back(p);
        return out;
    }
    bool termed() const { return fs::exists(dir / "term"); }
};

}  // namespace

TEST(ChildProcesses, ThoseThatEndByThemselvesAreCollectedWithoutBeingAsked) {
    auto python = platform::find_executable("python3");
    struct Case {
        std::string what, program;
        std::vector<std::string> args;
    } cases[] = {
        {"exits", "/bin/sh", {"-c", "exit 3"}},
        {"killed from outside", "/bin/sh", {"-c", "kill -9 $$"}},
        {"main thread first", python.value_or("/bin/false"), main_thread_ends_first()},
    };
    for (const auto& c : cases) {
        platform::Held child = platform::spawn_in_new_session(c.program, c.args);
        EXPECT_TRUE(within(30, [&] { return proc_state(child.pid).first == '-'; }))
            << c.what << ": still " << proc_state(child.pid).first;
        EXPECT_FALSE(zombie_child(child.pid)) << c.what;
        EXPECT_FALSE(platform::held_alive(child)) << c.what;
        EXPECT_FALSE(platform::held_signal(child, SIGKILL)) << c.what;
        platform::release(child);
    }
}

// The browser ends with its SIGTERM and its helpers and crash handler with
// it, the apps stay, whichever way the browser was started and whether the
// program quits it or ends.
TEST(BrowserTree, EndsExactlyWhatTheProgramStarted) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the program is a fork of this test
    struct Ending {
        std::string what;
        std::function<void(platform::BrowserProcesses&)> end;
        std::function<bool(int)> ended_as;  // none: the test process itself quits the browser
    } endings[] = {
        {"quit", [](platform::BrowserProcesses& p) { p.end(0, 5.0); }, nullptr},
        {"exit", [](platform::BrowserProcesses&) { std::exit(0); }, ::testing::ExitedWithCode(0)},
        {"crash", [](platform::BrowserProcesses&) { std::abort(); }, ::testing::KilledBySignal(SIGABRT)},
        {"kill", [](platform::BrowserProcesses&) { ::raise(SIGKILL); }, ::testing::KilledBySignal(SIGKILL)},
        {"kill after the watchdog was killed",
         [](platform::BrowserProcesses&) {
             pid_t first = platform::watchdog::running_pid();
             ::kill(first, SIGKILL);
             // started again at once, with the browser handed to it
             within(30, [&] {
                 pid_t now = platform::watchdog::running_pid();
                 return now != 0 && now != first;
             });
             ::raise(SIGKILL);
         },
         ::testing::KilledBySignal(SIGKILL)},
    };
    for (bool by_driver : {false, true}) {
        for (const auto& e : endings) {
            SCOPED_TRACE(e.what + (by_driver ? ", started by the driver" : ", started apart"));
            FakeBrowser browser;
            auto program = [&] {
                rlimit no_core{0, 0};
                ::setrlimit(RLIMIT_CORE, &no_core);
                platform::BrowserProcesses procs;
                browser.start(procs, by_driver);
                e.end(procs);
            };
            if (e.ended_as) {
                EXPECT_EXIT(program(), e.ended_as, "");
            } else {
                program();
            }
            EXPECT_TRUE(within(30, [&] { return browser.ours().empty(); }));
            EXPECT_TRUE(browser.termed()) << "the browser got no SIGTERM";
            // the apps: all three still there (nothing waits on them: give a
            // stray signal time to land)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(browser.apps().size(), 3u)
                << "apps left: in the browser's session " << running({"sleep", browser.token(4)}).size()
                << ", in a session of its own " << running({"sleep", browser.token(5)}).size()
                << ", the browser's helper started by an app " << running(browser.helper(6)).size();
        }
    }
}

TEST(BrowserTree, AQuitHoldsItsCallerOnlyForTheGrace) {
    FakeBrowser browser;
    std::ofstream(browser.dir / "browser.sh") << "trap '' TERM\n" << browser.x("helper") << " " << browser.token(1)
                                              << " & wait\n";
    platform::BrowserProcesses procs;
    procs.start_browser(browser.x("chrome"), {browser.x("browser.sh")});
    ASSERT_TRUE(within(60, [&] { return !running(browser.helper(1)).empty(); }));
    pid_t chrome = procs.browser_pid();
    auto t = steady::now();
    procs.end(0, 1.0);  // deaf to SIGTERM: killed after its grace
    // well below the many seconds an unbounded wait would take
    EXPECT_LT(std::chrono::duration<double>(steady::now() - t).count(), 10.0);
    EXPECT_TRUE(running(browser.helper(1)).empty());
    EXPECT_EQ(procs.browser_pid(), 0);
    EXPECT_TRUE(within(30, [&] { return proc_state(chrome).first == '-'; })) << "collected in the background";
}
