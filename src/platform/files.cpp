#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>

#include "base/errors.h"

namespace fs = std::filesystem;

namespace tavix::platform {

namespace {
[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
    throw OSError("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'" +
                  (what.empty() ? "" : " (" + what + ")"));
}
}  // namespace

std::string working_folder() {
    std::error_code ec;
    auto p = fs::current_path(ec);
    if (ec) throw OSError("cannot read the working folder: " + ec.message());
    return p.string();
}

std::string join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("", path, errno);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail("", path, EISDIR);
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            fail("", path, err);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

namespace {

// Temporary files of a target are named "." + its name + ".tmp" + the
// writer's process id + "." + a random number.
std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp"; }

// Removes the temporary files of the target that no write in progress owns:
// left by this process (its writes are serialised, so none is under way) or
// by a process that has ended (a crash between creating and renaming).
void remove_stale_temporaries(const fs::path& folder, const fs::path& target) {
    const std::string prefix = temp_prefix(target);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        std::string rest = name.substr(prefix.size());
        size_t digits = rest.find_first_not_of("0123456789");
        std::string pid_text = rest.substr(0, digits);
        if (pid_text.empty() || pid_text.size() > 18) continue;
        if (digits != std::string::npos &&
            (rest[digits] != '.' || rest.find_first_not_of("0123456789", digits + 1) != std::string::npos))
            continue;
        // (an id beyond the range of process ids: a name of an older build,
        // which carried a random number only)
        unsigned long long owner = std::stoull(pid_text);
        bool ours = owner == static_cast<unsigned long long>(::getpid());
        bool ended = owner > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max()) ||
                     (::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH);
        if (ours || ended) ::unlink(it->path().c_str());
    }
}

}  // namespace

void write_file_atomic(const std::string& path, const std::string& bytes) {
    static std::mutex writing;
    std::lock_guard<std::mutex> lock(writing);
    fs::path target(path);
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    remove_stale_temporaries(folder, target);
    std::random_device rd;
    std::string tmp =
        (folder / (temp_prefix(target) + std::to_string(::getpid()) + "." + std::to_string(rd()))).string();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("", path, errno);
    auto give_up = [&](int err) {
        ::unlink(tmp.c_str());
        fail("", path, err);
    };
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            give_up(err);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Keep the mode an existing file had.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    int err = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && err == 0) err = errno;  // closed whatever fsync gave
    if (err != 0) give_up(err);
    if (::rename(tmp.c_str(), path.c_str()) != 0) give_up(errno);
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void remove_tree(const std::string& path) {
    // Only a real folder: a file or a link at the path is refused and left
    // as it is (a link's target is never touched).
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) fail("", path, errno);
    if (S_ISLNK(st.st_mode)) fail("a link, not a folder", path, ENOTDIR);
    if (!S_ISDIR(st.st_mode)) fail("", path, ENOTDIR);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) fail(ec.message(), path, ec.value());
}

void make_dirs(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) fail(ec.message(), path, ec.value());
}

const char* env(const char* name) { return std::getenv(name); }

}  // namespace tavix::platform
