// Child processes and the browser's process tree: every child is collected
// however it ends; a quit, and the watchdog when the program ends however it
// ends, end exactly what the program started (the browser, found through a
// wrapper too, its helpers, its crash handler) and nothing else (apps the
// browser started, another browser and its crash handler, a fork of the
// program). The readers of the process table meet processes that end
// meanwhile: other work starts and ends processes all the while.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "browser/launch.h"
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
    for (pid_t pid : processes_with(argv.back()))
        if (proc_file(pid, "cmdline") == want) out.push_back(pid);
    return out;
}

// How the program starts the browser: by itself, through a driver that
// starts it, or through a wrapper (a script that runs it without exec).
enum class Start { Apart, ByDriver, ThroughWrapper };

// What a crash handler runs: it waits, and never ends by itself.
const char* kHandlerCode = "import time\nwhile True: time.sleep(60)";

// A browser made of copies of Python, the shell and sleep in a folder of
// their own: its executables are the files of that folder, as Chrome's are.
// It starts helpers (one of them a grandchild), a crash handler as Chrome
// does (out of its tree at once, connected to it by a socket pair), and
// apps: one in its session, one in a session of its own, a copy of the
// browser's own helper started by an app, and the user's own browser opened
// from an app, in a session of its own with a crash handler of its own. A
// crash handler that was there before the browser (started by the program,
// and connected to by the browser) is left alone too. The browser notes a
// SIGTERM in a file and ends at once, or ignores it.
struct FakeBrowser {
    fs::path dir;
    std::string id;
    explicit FakeBrowser(bool deaf_to_term = false) {
        static int n = 0;
        id = std::to_string(::getpid()) + std::to_string(n++);
        dir = fs::temp_directory_path() / ("tavix-tree-" + id);
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (auto [from, to] : {std::pair{"/usr/bin/python3", "chrome"}, {"/bin/sh", "driver"}, {"/bin/sleep", "helper"}})
            fs::copy_file(fs::canonical(from), dir / to);
        fs::create_hard_link(dir / "chrome", dir / "crashpad");
        std::string common = "import os, signal, socket, subprocess, sys, time\n"
                             "def x(name): return " + quoted(dir.string()) + " + '/' + name\n"
                             "def crash_handler(token):\n"
                             "    ours, theirs = socket.socketpair()\n"
                             "    if os.fork() == 0:\n"
                             "        os.setsid()\n"
                             "        if os.fork() == 0:\n"
                             "            os.dup2(theirs.fileno(), 20)\n"
                             "            os.set_inheritable(20, True)\n"
                             "            os.execv(x('crashpad'), [x('crashpad'), '-c', " + quoted(kHandlerCode) +
                                 ", '--initial-client-fd=20', token])\n"
                             "        os._exit(0)\n"
                             "    os.wait()\n"
                             "    return ours\n";
        std::ofstream(dir / "browser.py")
            << common
            << "def term(*_):\n"
               "    open(x('term'), 'w').close()\n"
               "    os._exit(0)\n"
            << "signal.signal(signal.SIGTERM, " << (deaf_to_term ? "signal.SIG_IGN" : "term") << ")\n"
            << "kept = [crash_handler(" << quoted(token(3)) << ")]\n"
            << "if os.path.exists(x('early.sock')):\n"
               "    kept.append(socket.socket(socket.AF_UNIX))\n"
               "    kept[-1].connect(x('early.sock'))\n"
            << "subprocess.Popen(" << list(helper(1)) << ")\n"
            << "subprocess.Popen(" << list(helper(2)) << ")\n"
            << "subprocess.Popen(['sleep', " << quoted(token(4)) << "])\n"
            << "subprocess.Popen(['sleep', " << quoted(token(5)) << "], start_new_session=True)\n"
            << "subprocess.Popen(['sh', '-c', x('helper') + ' " << token(6) << "; :'])\n"
            << "subprocess.Popen(['sh', '-c', 'setsid ' + x('chrome') + ' ' + x('user.py') + ' &'])\n"
            << "while True:\n    signal.pause()\n";
        std::ofstream(dir / "user.py") << common << "kept = [crash_handler(" << quoted(token(8)) << ")]\n"
                                       << "while True:\n    signal.pause()\n";
        std::ofstream(dir / "early.py") << "import os, socket, time\n"
                                        << "server = socket.socket(socket.AF_UNIX)\n"
                                        << "server.bind(" << quoted(x("early.tmp")) << ")\n"
                                        << "server.listen(1)\n"
                                        << "os.rename(" << quoted(x("early.tmp")) << ", " << quoted(x("early.sock")) << ")\n"
                                        << "connection = server.accept()[0]\n"
                                        << "os.dup2(connection.fileno(), 20)\n"
                                        << "while True:\n    time.sleep(60)\n";
        std::ofstream(dir / "wrapper.sh") << "\"$(dirname \"$0\")/chrome\" \"$@\"\nexit $?\n";
    }
    ~FakeBrowser() {
        for (int i = 1; i <= 9; ++i)
            for (pid_t p : processes_with(token(i))) ::kill(p, SIGKILL);
        for (pid_t p : processes_with(x("browser.py"))) ::kill(p, SIGKILL);
        for (pid_t p : processes_with(x("user.py"))) ::kill(p, SIGKILL);
        fs::remove_all(dir);
    }
    // A Python text literal.
    static std::string quoted(const std::string& s) {
        std::string out = "'";
        for (char c : s) {
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            if (c == '\\' || c == '\'') out += '\\';
            out += c;
        }
        return out + "'";
    }
    static std::string list(const std::vector<std::string>& argv) {
        std::string out;
        for (const auto& a : argv) out += (out.empty() ? "[" : ", ") + quoted(a);
        return out + "]";
    }
    std::string x(const char* name) const { return (dir / name).string(); }
    std::string token(int i) const { return std::to_string(9000 + i) + "." + id; }
    std::string profile() const { return "--user-data-dir=" + x("profile"); }
    // The helpers (2: a helper's helper, below a helper), the crash handlers
    // (3: the browser's; 8: that of the user's browser; 9: one that was there
    // before the browser).
    std::vector<std::string> helper(int i) const {
        if (i == 2) return {x("chrome"), "-c", "import subprocess, sys; subprocess.run(sys.argv[2:])", "--type=renderer",
                            x("helper"), token(2)};
        if (i == 3 || i == 8) return {x("crashpad"), "-c", kHandlerCode, "--initial-client-fd=20", token(i)};
        if (i == 9) return {x("crashpad"), x("early.py"), "--initial-client-fd=20", token(9)};
        return {x("helper"), token(i)};
    }
    std::vector<std::string> main(Start how) const {
        if (how == Start::ThroughWrapper) return {x("chrome"), x("browser.py"), profile()};
        return {x("chrome"), x("browser.py")};
    }

    // Starts it as the program does. First the program starts a crash handler
    // from the browser's folder, with its mark, that the browser connects to
    // (a crash handler from before the browser).
    void start(platform::BrowserProcesses& procs, Start how) const {
        platform::Held early = platform::spawn_in_new_session(
            x("crashpad"), {x("early.py"), "--initial-client-fd=20", token(9)}, platform::watchdog::owner_entry());
        platform::release(early);
        ASSERT_TRUE(within(60, [&] { return fs::exists(dir / "early.sock"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a start time of its own, earlier than the browser's
        switch (how) {
            case Start::Apart: procs.start_browser(x("chrome"), {x("browser.py")}); break;
            case Start::ByDriver: procs.start_driver(x("driver"), {"-c", x("chrome") + " " + x("browser.py") + " & wait"}); break;
            case Start::ThroughWrapper: procs.start_browser("/bin/sh", {x("wrapper.sh"), x("browser.py"), profile()}); break;
        }
        // up: its helpers, its apps, the other crash handlers connected
        bool up = within(60, [&] {
            for (int i : {1, 2, 3, 6, 8, 9})
                if (running(helper(i)).size() != 1) return false;
            auto early = running(helper(9));
            std::error_code ec;  // the one from before the browser: connected once it has its socket
            return running({"sleep", token(4)}).size() == 1 && running({"sleep", token(5)}).size() == 1 &&
                   running({x("chrome"), x("user.py")}).size() == 1 && early.size() == 1 &&
                   fs::is_symlink("/proc/" + std::to_string(early.front()) + "/fd/20", ec);
        });
        ASSERT_TRUE(up);
        procs.take_started();
    }
    // The browser's own: itself, its helpers and crash handler, and a wrapper.
    std::vector<pid_t> ours(Start how) const {
        std::vector<pid_t> out = running(main(how));
        for (int i : {1, 2, 3})
            for (pid_t p : running(helper(i))) out.push_back(p);
        if (how == Start::ThroughWrapper)
            for (pid_t p : running({"/bin/sh", x("wrapper.sh"), x("browser.py"), profile()})) out.push_back(p);
        return out;
    }
    // What is not the browser's: the apps, the user's browser and its crash
    // handler, the crash handler from before the browser.
    std::vector<std::string> others() const {
        std::vector<std::string> out;
        auto add = [&](const std::string& what, const std::vector<std::string>& argv) {
            if (running(argv).size() != 1) out.push_back(what);
        };
        add("the app in the browser's session", {"sleep", token(4)});
        add("the app in a session of its own", {"sleep", token(5)});
        add("the browser's helper started by an app", helper(6));
        add("the user's browser", {x("chrome"), x("user.py")});
        add("the user's browser's crash handler", helper(8));
        add("the crash handler from before the browser", helper(9));
        return out;
    }
    bool termed() const { return fs::exists(dir / "term"); }
};

std::string name_of(Start how) {
    switch (how) {
        case Start::Apart: return "started apart";
        case Start::ByDriver: return "started by the driver";
        case Start::ThroughWrapper: return "started through a wrapper";
    }
    return "";
}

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
// it, the rest stays, whichever way the browser was started and whether the
// program quits it or ends; while other work starts and ends processes.
TEST(BrowserTree, EndsExactlyWhatTheProgramStarted) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the program is a fork of this test
    ProcessChurn churn;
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
    for (Start how : {Start::Apart, Start::ByDriver, Start::ThroughWrapper}) {
        for (const auto& e : endings) {
            SCOPED_TRACE(e.what + ", " + name_of(how));
            FakeBrowser browser;
            auto program = [&] {
                rlimit no_core{0, 0};
                ::setrlimit(RLIMIT_CORE, &no_core);
                platform::BrowserProcesses procs;
                browser.start(procs, how);
                e.end(procs);
            };
            if (e.ended_as) {
                EXPECT_EXIT(program(), e.ended_as, "");
            } else {
                program();
            }
            EXPECT_TRUE(within(30, [&] { return browser.ours(how).empty(); }));
            EXPECT_TRUE(browser.termed()) << "the browser got no SIGTERM";
            // the rest: all still there (nothing waits on them: give a stray
            // signal time to land)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(browser.others(), std::vector<std::string>{});
        }
    }
}

TEST(BrowserTree, AQuitHoldsItsCallerOnlyForTheGrace) {
    FakeBrowser browser(/*deaf_to_term=*/true);
    platform::BrowserProcesses procs;
    procs.start_browser(browser.x("chrome"), {browser.x("browser.py")});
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

// The watchdog lets go of what has ended: it holds a pidfd only for what
// may still run, however many browsers the program starts.
TEST(Watchdog, LetsGoOfProcessesThatHaveEnded) {
    // the processes the watchdog holds a pidfd of (-1: one that has ended)
    auto held_by = [](pid_t watchdog) {
        std::vector<pid_t> out;
        for (const auto& [fd, what] : open_files(watchdog)) {
            if (what != "anon_inode:[pidfd]") continue;
            std::string info = proc_file(watchdog, ("fdinfo/" + std::to_string(fd)).c_str());
            auto at = info.find("Pid:");
            out.push_back(at == std::string::npos ? -1 : std::stoi(info.substr(at + 4)));
        }
        return out;
    };
    for (int start = 0; start < 9; ++start) {
        platform::BrowserProcesses procs;
        procs.start_browser("/bin/sleep", {"60"});
        procs.end(0, 5.0);
    }
    platform::BrowserProcesses running_one;
    running_one.start_browser("/bin/sleep", {"60"});
    pid_t last = running_one.browser_pid();
    pid_t watchdog = platform::watchdog::running_pid();
    ASSERT_NE(watchdog, 0);
    // once the running one has reached it, the ones before it are let go
    ASSERT_TRUE(within(30, [&] {
        auto held = held_by(watchdog);
        return std::find(held.begin(), held.end(), last) != held.end();
    }));
    EXPECT_EQ(held_by(watchdog), std::vector<pid_t>{last});
    running_one.end(0, 5.0);
}

// A fork of the program never touches the program's browser, holds no end of
// the watchdog's socket, and gets a watchdog of its own for a browser of its
// own, also when other threads were inside the watchdog's or the session
// list's locked code when it was made.
TEST(Watchdog, AForkOfTheProgramIsNotTheProgram) {
    FakeBrowser browser;
    platform::BrowserProcesses procs;
    browser.start(procs, Start::Apart);
    pid_t watchdog = platform::watchdog::running_pid();
    ASSERT_NE(watchdog, 0);
    std::atomic<bool> done{false};
    std::thread in_watchdog([&] {
        while (!done) platform::watchdog::running_pid();
    });
    std::thread in_session_list([&] {
        while (!done) browser::quit_all_sessions();
    });
    for (int fork = 0; fork < 40; ++fork) {
        pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);  // a lock inherited held would hang it
            int sockets = 0;  // this test process holds no socket but the watchdog's
            for (const auto& [fd, what] : open_files(::getpid()))
                if (what.rfind("socket:", 0) == 0) ++sockets;
            browser::quit_all_sessions();
            platform::BrowserProcesses own;
            own.start_browser("/bin/sleep", {"60"});
            pid_t mine = platform::watchdog::running_pid();
            own.end(0, 5.0);
            ::_exit(sockets != 0 ? 1 : mine == 0 || mine == watchdog ? 2 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
        ADD_FAILURE() << "fork " << fork << ": "
                      << (WIFSIGNALED(status) ? "hung, or died of signal " + std::to_string(WTERMSIG(status))
                          : WEXITSTATUS(status) == 1 ? "holds a socket of the program"
                                                     : "no watchdog of its own");
        break;
    }
    done = true;
    in_watchdog.join();
    in_session_list.join();
    EXPECT_EQ(platform::watchdog::running_pid(), watchdog);
    EXPECT_EQ(browser.ours(Start::Apart).size(), 4u) << "the program's browser was touched";
    EXPECT_FALSE(browser.termed());
    procs.end(0, 5.0);
}
