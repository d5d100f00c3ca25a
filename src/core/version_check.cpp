#include "core/version_check.h"

#include "base/text.h"
#include "core/attrs.h"
#include "core/buildcfg.h"

namespace tavix {

std::string version_file_url() {
    return buildcfg::update_api_base() + "/repos/" + buildcfg::update_repo_owner() +
           "/corvane-cloud/contents/version.txt";
}

std::optional<std::string> fetch_latest_version(HttpClient& http) {
    try {
        HttpRequest request;
        request.url = version_file_url();
        request.connect_timeout = 15;
        request.total_timeout = 15;
        HttpResponse reply = http.send(request);
        if (reply.status != 200) return std::nullopt;
        json body = json::parse(reply.body);
        if (!body.is_object() || !body.contains("content") || !body["content"].is_string()) return std::nullopt;
        std::string bytes = b64decode_lenient(body["content"].get<std::string>());
        if (!is_strict_utf8(bytes)) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string update_message(const std::string& latest) {
    return "Vui lòng cập nhật tool tại: " + buildcfg::update_download_page() + " (Version mới nhất: " + latest + ")";
}

}  // namespace tavix
