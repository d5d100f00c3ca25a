// Whole-file writes and folder removal of the working folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(WriteFileAtomic, RemovesTheTemporariesThatEarlierWritesLeft) {
    Folder f;
    const std::string me = std::to_string(::getpid()), gone = std::to_string(ended_process());
    // left by this process, by a crashed one, and by an older build (random number only)
    for (const auto& stale : {".Settings.json.tmp" + me + ".17", ".Settings.json.tmp" + gone + ".5",
                              std::string(".Settings.json.tmp4294967295")})
        f.touch(stale);
    // kept: a write under way in a live process, another file's, and names that only look alike
    const std::set<std::string> kept = {".Settings.json.tmp1.7", ".other.json.tmp" + gone + ".1",
                                        ".Settings.json.tmp" + gone + ".x", "Settings.json.tmp" + gone};
    for (const auto& name : kept) f.touch(name);

    platform::write_file_atomic((f.path / "Settings.json").string(), "new");

    std::set<std::string> expected = kept;
    expected.insert("Settings.json");
    EXPECT_EQ(f.names(), expected);
    EXPECT_EQ(platform::read_file((f.path / "Settings.json").string()), "new");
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
