// Pieces that both libcurl clients (services and WebDriver) share.
#pragma once

#include <cstddef>

namespace tavix::curl_util {

// libcurl's process-wide set-up, done once.
void global_init();
// A write callback that appends the body to the std::string given as user data.
size_t append_body(char* data, size_t size, size_t n, void* user);

}  // namespace tavix::curl_util
