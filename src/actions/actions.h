// The three jobs done on the video site for the coin services: like, follow
// and comment. Each opens its page in the worker's browser (`driver`), acts,
// and answers whether the job may be claimed and which reason the job table
// shows.
#pragma once

#include <string>
#include <utility>

#include "core/app_core.h"

namespace tavix::actions {

// [claim flag, reason]
using ActionResult = std::pair<bool, std::string>;

ActionResult reaction(AppCore& app, const std::string& link);
ActionResult follow(AppCore& app, const std::string& link);
ActionResult comment(AppCore& app, const std::string& link, const json& infor);

}  // namespace tavix::actions
