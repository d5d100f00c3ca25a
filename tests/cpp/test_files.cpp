// Whole-file writes and folder removal of the working folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/errors.h"
#include "platform/files.h"

using namespace tavix;
namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path = fs::temp_directory_path() / ("tavix-files-" + std::to_string(::getpid()));
    Folder() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    void touch(const std::string& name) const { std::ofstream(path / name) << "old"; }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) out.insert(e.path().filename().string());
        return out;
    }
};

// The id of a process that has ended.
pid_t ended_process() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

// The clean-up before a write removes only what no write can still be using:
// this process's own leftover, and any other that no write has touched for
// long (a crashed writer's). A recent one of another process stays, also when
// that process cannot be seen from here (another PID namespace, another
// machine sharing the folder) or carries this process's id.
TEST(WriteFileAtomic, RemovesOnlyTemporariesThatNoWriteCanStillUse) {
    Folder f;
    const fs::path target = f.path / "Settings.json";
    const std::string own = fs::path(platform::temporary_path(target.string())).filename().string();
    const std::string me = std::to_string(::getpid()), gone = std::to_string(ended_process());
    struct Case {
        std::string name;
        bool old;  // untouched for an hour, else just written
        bool removed;
    };
    const Case cases[] = {
        {own, false, true},                                         // this process's own leftover
        {".Settings.json.tmp" + gone + ".5", true, true},           // a crashed writer's
        {".Settings.json.tmp" + me + ".17", true, true},            // an earlier process's with this id
        {".Settings.json.tmp4294967295", true, true},               // an older build's
        {".Settings.json.tmp" + gone + ".6", false, false},         // a live writer not seen from here
        {".Settings.json.tmp" + me + ".18", false, false},          // a live writer elsewhere with this id
        {".Settings.json.tmp4294967296", false, false},             // an older build's, live
        {".other.json.tmp" + gone + ".1", true, false},             // another file's
        {".Settings.json.tmp" + gone + ".x", true, false},          // names that only look alike
        {"Settings.json.tmp" + gone, true, false},
    };
    std::set<std::string> expected = {"Settings.json"};
    for (const auto& c : cases) {
        f.touch(c.name);
        if (c.old) fs::last_write_time(f.path / c.name, fs::file_time_type::clock::now() - std::chrono::hours(1));
        if (!c.removed) expected.insert(c.name);
    }

    platform::write_file_atomic(target.string(), "new");

    EXPECT_EQ(f.names(), expected);
    EXPECT_EQ(platform::read_file(target.string()), "new");
}

TEST(RemoveTree, OnlyARealFolderIsRemoved) {
    Folder f;
    fs::create_directories(f.path / "target" / "Default");
    f.touch("target/Default/Preferences");
    fs::create_directories(f.path / "profile" / "Default");
    fs::create_directory_symlink(f.path / "target", f.path / "profile" / "link");
    f.touch("file");
    fs::create_directory_symlink(f.path / "target", f.path / "folder-link");

    for (const char* refused : {"file", "folder-link"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(platform::remove_tree((f.path / refused).string()), OSError);
        EXPECT_TRUE(fs::exists(fs::symlink_status(f.path / refused)));
    }
    platform::remove_tree((f.path / "profile").string());  // a link inside is removed, not followed
    EXPECT_FALSE(fs::exists(f.path / "profile"));
    EXPECT_TRUE(fs::exists(f.path / "target" / "Default" / "Preferences"));
}
