/*
 * Seals and opens secrets with a libsodium secretbox key kept in a user-only file under the user's
 * configuration folder. protect reads the key, or creates it through a temporary file linked into
 * place, then encrypts the secret with a fresh random nonce and returns the marker followed by
 * Base64 of nonce and sealed bytes. unprotect reverses those steps but only ever reads the key,
 * never creates it. Every copy of the key in memory is zeroed once used.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/errors.h"

namespace tavix::platform {

namespace {

constexpr size_t key_size = crypto_secretbox_KEYBYTES;
constexpr size_t nonce_size = crypto_secretbox_NONCEBYTES;

// The static runs sodium_init once, on the first call. Each later call rechecks the stored result,
// so a failed initialisation throws every time.
void ensure_sodium() {
    static const int ready = sodium_init();
    if (ready < 0) throw OSError("the cryptography library could not be initialised");
}

// Builds the message from the errno number, its text and the quoted path.
[[noreturn]] void fail(const std::string& path, int err) {
    throw OSError("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'");
}

std::string config_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise the folder falls back to
    // HOME, then to the passwd entry's home folder.
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string h;
    if (home && *home) {
        h = home;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        h = pw->pw_dir;
    } else {
        throw OSError("no home folder for the protection key");
    }
    return h + "/.config";
}

// Creates each missing folder of the path, user-only.
void make_private_dirs(const std::string& path) {
    // Creates each prefix that ends at a slash, plus the full path. For "/h/u/.config/tavix" that
    // is "/h", "/h/u", "/h/u/.config" and the path itself. Starting at 1 skips the empty prefix
    // before the root's slash.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        // Folders that already exist give EEXIST and keep their own mode, so only new ones get
        // 0700.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) fail(part, errno);
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) fail(path, errno);
    // EEXIST also comes from a file, so the last step checks that the path really is a folder.
    if (!S_ISDIR(st.st_mode)) fail(path, ENOTDIR);
}

// Reads the key file; none when it does not exist.
std::optional<std::vector<unsigned char>> read_key(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(path, errno);
    }
    // Reads up to one byte more than a key, so a file that is too long is caught. For example, 33
    // bytes read against a 32-byte key gives got 33, and the file counts as damaged.
    std::vector<unsigned char> key(key_size + 1);
    size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            sodium_memzero(key.data(), key.size());
            fail(path, err);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (got == key.size()) break;
    }
    ::close(fd);
    if (got != key_size) {
        sodium_memzero(key.data(), key.size());
        throw OSError("the protection key file is damaged: '" + path + "'");
    }
    key.resize(key_size);
    return key;
}

// Creates the key: written in full to a user-only temporary file, which is
// then linked under the key's name, so no other process ever sees a partial
// key and of two processes starting at once only one key survives.
std::vector<unsigned char> create_key(const std::string& folder, const std::string& path) {
    make_private_dirs(folder);
    std::vector<unsigned char> key(key_size);
    randombytes_buf(key.data(), key.size());
    // The pid and a random number keep two processes from choosing the same temporary name, which
    // O_EXCL would refuse.
    std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(randombytes_random());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail(tmp, errno);
    size_t done = 0;
    while (done < key.size()) {
        ssize_t n = ::write(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            fail(tmp, err);
        }
        done += static_cast<size_t>(n);
    }
    // Flushes the bytes before the link, so the key's name never points at unwritten data.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        fail(tmp, err);
    }
    // Unlike rename, link fails with EEXIST when the name is already taken, so a key made first by
    // another process is never replaced. The temporary name is removed in either case, and the key
    // stays reachable under path.
    int linked = ::link(tmp.c_str(), path.c_str());
    int err = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        sodium_memzero(key.data(), key.size());
        if (err != EEXIST) fail(path, err);
        // Another process made the key first: use that one.
        auto theirs = read_key(path);
        if (!theirs) fail(path, ENOENT);
        return *theirs;
    }
    // Syncs the folder so the new name lasts. A failure here is ignored because the key is already
    // in place.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return key;
}

// Base64 with the standard alphabet and padding.
std::string to_base64(const std::vector<unsigned char>& bytes) {
    // The encoded length includes the terminating NUL, which the resize drops.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    // Gives enough room for any decoding. For example, 8 characters fit in 9 bytes.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    const char* end = nullptr;
    // The end check rejects text with characters left unparsed after the Base64.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

}  // namespace

std::string protection_key_path() { return config_folder() + "/tavix/key"; }

bool is_protected(std::string_view text) { return text.substr(0, protected_marker.size()) == protected_marker; }

std::string protect(std::string_view plain) {
    ensure_sodium();
    std::string folder = config_folder() + "/tavix";
    std::string path = folder + "/key";
    auto existing = read_key(path);
    std::vector<unsigned char> key = existing ? *existing : create_key(folder, path);

    // Lays out the nonce first, then the MAC and ciphertext. A 5-byte secret gives 24+16+5 = 45
    // bytes.
    std::vector<unsigned char> sealed(nonce_size + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = sealed.data();
    // A fresh random nonce is drawn on every call, so sealing the same secret twice gives
    // different texts.
    randombytes_buf(nonce, nonce_size);
    crypto_secretbox_easy(sealed.data() + nonce_size, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), nonce, key.data());
    sodium_memzero(key.data(), key.size());
    return std::string(protected_marker) + to_base64(sealed);
}

std::optional<std::string> unprotect(std::string_view text) {
    if (!is_protected(text)) return std::nullopt;
    ensure_sodium();
    auto sealed = from_base64(text.substr(protected_marker.size()));
    // Nonce plus MAC is the least a sealed value can be, which is 40 bytes for an empty secret.
    if (!sealed || sealed->size() < nonce_size + crypto_secretbox_MACBYTES) return std::nullopt;
    std::optional<std::vector<unsigned char>> key;
    try {
        // Only reads the key: with no key file, nothing can be opened, and no key is created.
        key = read_key(protection_key_path());
    } catch (const Error&) {
        return std::nullopt;  // an unreadable key opens nothing
    }
    if (!key) return std::nullopt;
    // For example, 45 sealed bytes give a 5-byte secret.
    size_t plain_size = sealed->size() - nonce_size - crypto_secretbox_MACBYTES;
    std::string plain(plain_size, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                        sealed->data() + nonce_size, sealed->size() - nonce_size,
                                        sealed->data(), key->data());
    sodium_memzero(key->data(), key->size());
    // Fails when the MAC does not match, such as with another key or altered bytes. In that case
    // no plain text is returned.
    if (rc != 0) return std::nullopt;
    return plain;
}

}  // namespace tavix::platform
