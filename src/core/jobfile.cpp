#include "core/jobfile.h"

#include "base/text.h"
#include "platform/files.h"

namespace tavix {

std::vector<std::string> read_job_file(const std::string& path) {
    if (!platform::exists(path)) return {};
    std::string text = utf8_drop_invalid(platform::read_file(path));
    std::vector<std::string> out;
    for (auto& line : split_lines_keep_empty(text)) out.push_back(py_strip(line));
    return out;
}

}  // namespace tavix
