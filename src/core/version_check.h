// The start-up version check: the latest version text, read from a version
// file on a repository-contents service.
#pragma once

#include <optional>
#include <string>

#include "base/http.h"

namespace tavix {

std::string version_file_url();

// The version text of the file, or none when it cannot be had: a reply status
// other than 200, no connection, a body that is not JSON or lacks "content", a
// Base64 text with a wrong padding, or bytes that are not UTF-8. The request
// has a limit of 15 seconds.
std::optional<std::string> fetch_latest_version(HttpClient& http);

inline constexpr const char* fetch_failed_message = "Có lỗi xảy ra khi lấy thông tin. Vui lòng thử lại sau";
std::string update_message(const std::string& latest);

}  // namespace tavix
