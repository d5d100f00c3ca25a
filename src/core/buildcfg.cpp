#include "core/buildcfg.h"

#include <cstdlib>

namespace tavix::buildcfg {

namespace {
std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}
}  // namespace

std::string update_api_base() { return env_or("TAVIX_UPDATE_API_BASE", "https://api.github.com"); }
std::string update_repo_owner() { return env_or("TAVIX_UPDATE_REPO_OWNER", "tavix-dev"); }
std::string update_download_page() {
    return env_or("TAVIX_UPDATE_DOWNLOAD_PAGE", "https://github.com/tavix-dev/corvane-cloud/releases");
}
std::string tds_base() { return env_or("TAVIX_TDS_BASE", "https://traodoisub.com"); }
std::string ttc_base() { return env_or("TAVIX_TTC_BASE", "https://tuongtaccheo.com"); }
std::string video_domain() { return env_or("TAVIX_VIDEO_DOMAIN", "tiktok.com"); }
std::string support_contact() { return env_or("TAVIX_SUPPORT_CONTACT", "tavix#0001"); }

}  // namespace tavix::buildcfg
