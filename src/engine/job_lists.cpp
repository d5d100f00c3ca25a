#include "engine/job_lists.h"

#include "base/errors.h"
#include "core/buildcfg.h"
#include "engine/services.h"

namespace tavix::engine {

namespace {

const char* const follow_kind = "tiktok_follow";
const char* const comment_kind = "tiktok_comment";

// Every "www." replaced by "us." when the server setting is not 0.
json server_link(const AppCore& app, const json& link) {
    if (equals_zero(app.attrs.get("tiktok_server"))) return link;
    if (!link.is_string())
        throw Error("'" + py_type_name(link) + "' object has no attribute 'replace'",
                    "AttributeError");
    std::string text = link.get<std::string>();
    for (size_t pos = 0; (pos = text.find("www.", pos)) != std::string::npos; pos += 3) text.replace(pos, 4, "us.");
    return text;
}

}  // namespace

bool uses_tds(const AppCore& app) { return equals_zero(app.attrs.get("api")); }

json get_task(AppCore& app) {
    std::string mode = app.attrs.text("mode");
    if (uses_tds(app)) return TdsApi(app).job_list(mode);
    return TtcApi(app).job_list(mode);
}

long long task_len(AppCore& app, const json& task) {
    if (!uses_tds(app)) return py_len(task);
    if (app.attrs.text("mode") != comment_kind) {
        if (text_form_has(task, "data")) return py_len(at_key(task, "data"));
    } else if (text_form_has(task, "id")) {
        return py_len(task);
    }
    return 0;
}

JobEntry task_filter(AppCore& app, const json& task, long long index) {
    const std::string mode = app.attrs.text("mode");
    const bool comment = mode == comment_kind;
    if (uses_tds(app)) {
        if (comment) {
            const json& job = at_index(task, index);
            return json::array({at_key(job, "id"), at_key(job, "link"), at_key(job, "noidung")});
        }
        const json& job = at_index(at_key(task, "data"), index);
        json id = at_key(job, "id");
        return json::array({id, server_link(app, at_key(job, "link")), nullptr});
    }
    const json& job = at_index(task, index);
    json id = at_key(job, "idpost");
    if (comment) return json::array({id, at_key(job, "link"), at_key(job, "nd")});
    if (mode == follow_kind) {
        const json& handle = at_key(job, "link");
        if (!handle.is_string()) throw TypeError("can only concatenate str (not \"" +
                                                 py_type_name(handle) + "\") to str");
        std::string prefix = equals_zero(app.attrs.get("tiktok_server")) ? "www" : "us";
        return json::array({id, "https://" + prefix + "." + buildcfg::video_domain() + "/@" +
                                    handle.get<std::string>(), nullptr});
    }
    return json::array({id, server_link(app, at_key(job, "link")), nullptr});
}

}  // namespace tavix::engine
