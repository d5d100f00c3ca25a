#include "core/run_control.h"

#include "platform/files.h"

namespace tavix {

void setup_like(AppCore& app) {
    app.attrs.set("cache_para", "TIKTOK_LIKE_CACHE");
    app.attrs.set("submit_para", "TIKTOK_LIKE");
    app.attrs.set("claim_id", "TIKTOK_LIKE_API");
    app.attrs.set("cache_earn", app.attrs.get("cache_like"));
}

void setup_follow(AppCore& app) {
    app.attrs.set("cache_para", "TIKTOK_FOLLOW_CACHE");
    app.attrs.set("submit_para", "TIKTOK_FOLLOW");
    app.attrs.set("claim_id", "TIKTOK_FOLLOW_API");
    app.attrs.set("cache_earn", app.attrs.get("cache_follow"));
}

void setup_comment(AppCore& app) { app.attrs.set("submit_para", "TIKTOK_COMMENT"); }

bool choose_job_kind(AppCore& app) {
    json modes = app.attrs.get("modes");
    if (modes == json(1)) {
        app.attrs.set("mode", "tiktok_follow");
        setup_follow(app);
        return false;
    }
    if (modes == json(4)) {
        app.attrs.set("mode", "tiktok_comment");
        setup_comment(app);
        return true;
    }
    app.attrs.set("mode", "tiktok_like");
    setup_like(app);
    return false;
}

bool remove_profile(AppCore& app) {
    app.attrs.set("profil", "Selenium");
    std::string path = platform::join(platform::working_folder(), app.attrs.text("profil"));
    if (!platform::exists(path)) return false;
    platform::remove_tree(path);
    return true;
}

}  // namespace tavix
