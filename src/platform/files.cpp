#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
// writer's process id + "." + a number the writer drew (older builds drew one
// per write, or wrote a random number alone).
std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp"; }

// A temporary file that no write has touched for this long is a crashed
// writer's: no write of a file (its bytes, the flush, the rename) takes ten
// minutes, even to a slow shared folder.
constexpr auto abandoned_after = std::chrono::minutes(10);

// This process's part of its temporary files' names: its id, and a number
// drawn once per process (again in a forked child) that no other process has.
// The id alone does not tell a writer: a process in another PID namespace or
// on another machine sharing the folder may carry the same id, and one this
// process cannot see may well be alive.
std::string own_mark() {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    static pid_t drawn_for = 0;
    static unsigned long long number = 0;
    pid_t me = ::getpid();
    if (drawn_for != me) {
        std::random_device rd;
        number = (static_cast<unsigned long long>(rd()) << 32) | rd();
        drawn_for = me;
    }
    return std::to_string(me) + "." + std::to_string(number);
}

// "<digits>" or "<digits>.<digits>": the rest of a temporary file's name.
bool is_temporary_rest(const std::string& rest) {
    size_t dot = rest.find('.');
    auto all_digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dot == std::string::npos) return all_digits(rest);
    return all_digits(std::string_view(rest).substr(0, dot)) && all_digits(std::string_view(rest).substr(dot + 1));
}

// Removes the temporary files of the target that no write in progress can
// own: this process's own (its writes are serialised, so none is under way)
// and any other that no write has touched for `abandoned_after`. A younger
// one of another process stays, whether that process can be seen from here
// or not.
void remove_stale_temporaries(const fs::path& folder, const fs::path& target) {
    const std::string prefix = temp_prefix(target);
    const std::string own_name = prefix + own_mark();
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || !is_temporary_rest(name.substr(prefix.size()))) continue;
        bool ours = name == own_name;
        std::error_code time_ec;
        auto touched = fs::last_write_time(it->path(), time_ec);
        bool abandoned = !time_ec && now - touched > abandoned_after;
        if (ours || abandoned) ::unlink(it->path().c_str());
    }
}

fs::path folder_of(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

}  // namespace

std::string temporary_path(const std::string& path) {
    fs::path target(path);
    return (folder_of(target) / (temp_prefix(target) + own_mark())).string();
}

void write_file_atomic(const std::string& path, const std::string& bytes) {
    static std::mutex writing;
    std::lock_guard<std::mutex> lock(writing);
    fs::path target(path);
    fs::path folder = folder_of(target);
    remove_stale_temporaries(folder, target);
    std::string tmp = temporary_path(path);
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
