// The job-id files ("tiktok_react_cache.txt", "tiktok_follow_cache.txt"):
// ids awaiting a batch claim, one per line.
#pragma once

#include <string>
#include <vector>

namespace tavix {

inline constexpr const char* react_cache_file = "tiktok_react_cache.txt";
inline constexpr const char* follow_cache_file = "tiktok_follow_cache.txt";

// The entries of a job-id file: no file gives an empty list; otherwise the
// text (undecodable bytes dropped) split at every line end, each line
// stripped and kept, empty ones included. A file that exists but cannot be
// read fails with an OSError naming it.
std::vector<std::string> read_job_file(const std::string& path);

}  // namespace tavix
