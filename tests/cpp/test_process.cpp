// Child processes: every one is collected however it ends, and none outlives
// the program however the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "proc_scan.h"

using namespace tavix;
using namespace tavix::testing;
using steady = std::chrono::steady_clock;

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
        pid_t pid = platform::spawn_in_new_session(c.program, c.args);
        EXPECT_TRUE(within(5, [&] { return proc_state(pid).first == '-'; })) << c.what << ": still " << proc_state(pid).first;
        EXPECT_FALSE(zombie_child(pid)) << c.what;
        EXPECT_TRUE(platform::reap_if_ended(pid)) << c.what;
        EXPECT_FALSE(platform::is_alive(pid)) << c.what;
    }
}

TEST(ChildProcesses, EndingASessionCollectsItsLeaderBeforeReturning) {
    auto python = platform::find_executable("python3");
    if (!python) GTEST_SKIP() << "no python3";
    // The leader shows as ended while its other thread still runs.
    pid_t pid = platform::spawn_in_new_session(*python, main_thread_ends_first());
    ASSERT_TRUE(within(10, [&] { return proc_state(pid).first == 'Z'; }));
    platform::end_sessions({pid}, pid, 1.0);
    EXPECT_EQ(proc_state(pid).first, '-');
    EXPECT_FALSE(platform::is_alive(pid));

    // An ordinary session: a leader with a member of its session.
    pid = platform::spawn_in_new_session("/bin/sh", {"-c", "sleep 60 & exec sleep 61"});
    ASSERT_TRUE(within(5, [&] { return platform::session_members(pid).size() == 2; }));
    platform::end_sessions({pid}, pid, 1.0);
    EXPECT_EQ(proc_state(pid).first, '-');
    EXPECT_TRUE(platform::session_members(pid).empty());
}

// The program ends while its children run: by exit, by a crash and by a
// kill. Its children (a session leader, a member of its session, and one that
// left the session, as Chrome's crash handlers do) all end with it.
TEST(ChildProcesses, NoneOutlivesTheProgramHoweverItEnds) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the program is a fork of this test
    struct Case {
        std::string what;
        void (*end)();
        std::function<bool(int)> ended_as;
    } cases[] = {
        {"exit", [] { std::exit(0); }, ::testing::ExitedWithCode(0)},
        {"crash", [] { std::abort(); }, ::testing::KilledBySignal(SIGABRT)},
        {"kill", [] { ::raise(SIGKILL); }, ::testing::KilledBySignal(SIGKILL)},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string token = std::to_string(3000 + n++) + "." + std::to_string(::getpid());
        auto program = [&] {
            rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            std::string sleeper = "sleep " + token;
            // the third one in a session of its own whose leader is gone
            platform::spawn_in_new_session(
                "/bin/sh", {"-c", "setsid sh -c '" + sleeper + " &' & " + sleeper + " & exec " + sleeper});
            within(5, [&] { return processes_with(token).size() == 3; });
            c.end();
        };
        EXPECT_EXIT(program(), c.ended_as, "") << c.what;
        EXPECT_TRUE(within(10, [&] { return processes_with(token).empty(); })) << c.what;
    }
}
