// Per-user protection of secrets kept in files (the stored password and
// token). A secret is sealed with a key that belongs to the current user
// account: a random key file in the user's configuration folder
// ($XDG_CONFIG_HOME or ~/.config, subfolder "tavix"), readable by that user
// only, created on first use.
//
// A protected text is printable ASCII: a fixed marker followed by the
// standard Base64 of nonce and sealed bytes. A text that does not start with
// the marker is a plain value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavix::platform {

inline constexpr std::string_view protected_marker = "tavix-protected:v1:";

// Seals the bytes with the user's key, creating the key on first use. Fails
// with an OSError when the key cannot be created or read.
std::string protect(std::string_view plain);
// The plain bytes of a protected text; none when the text is not in the
// protected form or cannot be opened with this user's key (another user's or
// another machine's key, a damaged text, no key at all).
std::optional<std::string> unprotect(std::string_view text);
// True when the text carries the protected form's marker.
bool is_protected(std::string_view text);

// The key file's path for the current environment.
std::string protection_key_path();

}  // namespace tavix::platform
