// Pieces shared by the like and follow jobs: page addresses, scripts and the
// small steps of their verify-and-retry loop.
#pragma once

#include <string>
#include <vector>

#include "browser/session.h"
#include "core/app_core.h"

namespace tavix::actions::detail {

// The overlay that covers the page; clicked away at the top of every pass.
inline constexpr const char* overlay_xpath = R"(//*[@id="app"]/div[2]/div[2]/div[2]/div[1]/div[1])";
// The like button in its two page layouts.
inline constexpr const char* like_button_xpaths[] = {
    R"(//*[@id="app"]/div[2]/div[2]/div[1]/div/div[1]/div[1]/div[3]/button[1])",
    R"(//*[@id="app"]/div[2]/div[2]/div[1]/div[1]/div/div[2]/div[2]/button[1])",
};
inline constexpr const char* click_script = "arguments[0].click();";

// Pointer steps: a move to the element (to its centre, or to an offset from
// its top-left corner) and the other steps.
inline browser::PointerStep move_to(const browser::Element& e,
                                    std::optional<std::pair<int, int>> offset = std::nullopt) {
    return {browser::PointerStep::Kind::MoveTo, e, offset, 0};
}
inline browser::PointerStep step(browser::PointerStep::Kind kind) { return {kind, std::nullopt, std::nullopt, 0}; }

// Clicks the overlay away when the page shows one.
void clear_overlay(AppCore& app);

// Reloads the job's page through a blank page, under the page-stop timer.
void refresh(AppCore& app, const std::string& link);

// True when the App attribute equals 0 (as the settings give `click_method`).
bool is_zero(AppCore& app, const std::string& name);

// The whole-number part of a number in a script result.
long long whole_part(const json& v);

}  // namespace tavix::actions::detail
