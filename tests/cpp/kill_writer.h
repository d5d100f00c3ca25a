// A writer process killed in the middle of its writing, for the tests that a
// file rewritten by a process killed at any moment stays whole.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace tavix::testing {

// Runs write(1), write(2), ... in a child process until it is killed. The
// child tells this process through a pipe once write(1) is done; it is killed
// (SIGKILL) `after` that, so the kill lands among its later writes however
// fast or busy the machine is. Gives the child's wait status, or -1 when the
// child ended, or did not get through write(1) within a minute.
inline int kill_while_writing(const std::function<void(int)>& write, std::chrono::microseconds after) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(ready[0]);
        try {
            write(1);
            char done = 1;
            if (::write(ready[1], &done, 1) != 1) ::_exit(4);
            for (int i = 2;; ++i) write(i);
        } catch (...) {
        }
        ::_exit(3);
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, 60000);
    while (r < 0 && errno == EINTR);
    char done = 0;
    bool first_write_done = r == 1 && ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    if (first_write_done) std::this_thread::sleep_for(after);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return first_write_done ? status : -1;
}

}  // namespace tavix::testing
