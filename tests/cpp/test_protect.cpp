#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/protect.h"

using namespace tavix::platform;
namespace fs = std::filesystem;

namespace {

// Each test gets its own empty configuration folder.
class ProtectKey : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tavix-protect-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        use_config("a");
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir_);
    }
    void use_config(const std::string& name) {
        ::setenv("XDG_CONFIG_HOME", (dir_ / name).c_str(), 1);
    }
    fs::path dir_;
};

bool printable_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

TEST_F(ProtectKey, RoundTripGivesPrintableMarkedTextAndTheSameBytes) {
    for (std::string plain : {std::string("mật khẩu \"\\ 😀"), std::string(""), std::string("a\0b\n", 4)}) {
        std::string sealed = protect(plain);
        EXPECT_TRUE(is_protected(sealed));
        EXPECT_TRUE(printable_ascii(sealed)) << sealed;
        EXPECT_EQ(sealed.find(plain.empty() ? "\x01" : plain), std::string::npos);
        EXPECT_EQ(unprotect(sealed), plain);
        EXPECT_NE(protect(plain), sealed);  // a fresh nonce every time
    }
    EXPECT_FALSE(is_protected("hunter2"));
    EXPECT_FALSE(is_protected(""));
    EXPECT_EQ(unprotect("hunter2"), std::nullopt);
}

TEST_F(ProtectKey, KeyIsCreatedOnFirstUseForTheUserOnly) {
    mode_t old_mask = ::umask(0);  // the modes must not depend on the umask
    protect("x");
    ::umask(old_mask);
    struct stat folder, key;
    ASSERT_EQ(::stat((dir_ / "a" / "tavix").c_str(), &folder), 0);
    ASSERT_EQ(::stat(protection_key_path().c_str(), &key), 0);
    EXPECT_EQ(protection_key_path(), (dir_ / "a" / "tavix" / "key").string());
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(key.st_mode & 07777, 0600u);
    EXPECT_EQ(key.st_size, 32);
    // no temporary file is left beside it
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "a" / "tavix"), fs::directory_iterator()), 1);
}

TEST_F(ProtectKey, TextsThatCannotBeOpenedGiveNothing) {
    std::string sealed = protect("secret");
    std::string body = sealed.substr(protected_marker.size());
    std::string flipped = sealed;
    flipped[protected_marker.size() + 10] = flipped[protected_marker.size() + 10] == 'A' ? 'B' : 'A';
    for (const std::string& bad : {std::string(protected_marker), std::string(protected_marker) + "!!!!",
                                   std::string(protected_marker) + body.substr(0, 20), flipped,
                                   sealed + "A"}) {
        EXPECT_EQ(unprotect(bad), std::nullopt) << bad;
    }
    // another user's key: a fresh configuration folder has its own key
    use_config("b");
    EXPECT_EQ(unprotect(sealed), std::nullopt);
    std::string other = protect("secret");
    EXPECT_EQ(unprotect(other), "secret");
    use_config("a");
    EXPECT_EQ(unprotect(sealed), "secret");
    EXPECT_EQ(unprotect(other), std::nullopt);
}

TEST_F(ProtectKey, ProcessesStartingTogetherAgreeOnOneKey) {
    constexpr int n = 6;
    int fds[n][2];
    pid_t pids[n];
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(::pipe(fds[i]), 0);
        pids[i] = ::fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            std::string sealed = protect("v" + std::to_string(i));
            ssize_t w = ::write(fds[i][1], sealed.data(), sealed.size());
            ::_exit(w == static_cast<ssize_t>(sealed.size()) ? 0 : 1);
        }
        ::close(fds[i][1]);
    }
    for (int i = 0; i < n; ++i) {
        std::string sealed;
        char buf[256];
        ssize_t r;
        while ((r = ::read(fds[i][0], buf, sizeof buf)) > 0) sealed.append(buf, static_cast<size_t>(r));
        ::close(fds[i][0]);
        int status = 0;
        ::waitpid(pids[i], &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(unprotect(sealed), "v" + std::to_string(i));
    }
}
