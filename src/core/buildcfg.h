// Values fixed at build time that are not window settings. Each can be
// replaced at run time by an environment variable (named in the comment), so
// the tests and the sandbox can point the program at local stand-ins.
#pragma once

#include <string>

namespace tavix::buildcfg {

std::string update_api_base();      // TAVIX_UPDATE_API_BASE
std::string update_repo_owner();    // TAVIX_UPDATE_REPO_OWNER
std::string update_download_page(); // TAVIX_UPDATE_DOWNLOAD_PAGE
std::string tds_base();             // TAVIX_TDS_BASE: scheme, host and port
std::string ttc_base();             // TAVIX_TTC_BASE
std::string video_domain();         // TAVIX_VIDEO_DOMAIN: may carry a port
std::string support_contact();      // TAVIX_SUPPORT_CONTACT

// The module's own version.
inline constexpr const char* version = "2.2.1";
// The User-Agent of every request the program sends: program/version.
inline std::string client_name() { return std::string("tavix/") + version; }

}  // namespace tavix::buildcfg
