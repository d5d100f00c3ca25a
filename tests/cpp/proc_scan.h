// What the process table shows, for tests that check which processes are left.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavix::testing {

// State letter and parent of a process; '-' when it is gone.
inline std::pair<char, pid_t> proc_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {'-', 0};
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = '-';
    pid_t ppid = 0;
    rest >> state >> ppid;
    return {state, ppid};
}

// True when the process is a child of this one that ended and was never collected.
inline bool zombie_child(pid_t pid) {
    auto [state, ppid] = proc_state(pid);
    return state == 'Z' && ppid == ::getpid();
}

// The live processes whose command line holds `text`, and (when asked) every
// child of this process left uncollected.
inline std::vector<pid_t> processes_with(const std::string& text, bool with_zombie_children = false) {
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char state = proc_state(pid).first;
        bool live = state != 'Z' && state != '-';
        if ((!text.empty() && live && cmd.find(text) != std::string::npos) || (with_zombie_children && zombie_child(pid)))
            out.push_back(pid);
    }
    return out;
}

// Live (not zombie) processes whose session id is `sid`.
inline std::vector<pid_t> session_members(pid_t sid) {
    std::vector<pid_t> out;
    if (sid <= 0) return out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = '-';
        pid_t ppid = 0, pgrp = 0, session = 0;
        rest >> state >> ppid >> pgrp >> session;
        if (session == sid && state != 'Z' && state != 'X') out.push_back(std::stoi(name));
    }
    return out;
}

}  // namespace tavix::testing
