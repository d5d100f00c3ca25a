/*
 * Keeps one stop token per thread. StopScope swaps a token in and puts the previous one back when
 * it ends, and checkpoint throws while that token is set.
 */
#include "base/stop.h"

namespace tavix {

namespace {
thread_local std::shared_ptr<StopToken> t_token;
}

StopScope::StopScope(std::shared_ptr<StopToken> token) : previous_(std::move(t_token)) {
    t_token = std::move(token);
}

StopScope::~StopScope() { t_token = std::move(previous_); }

std::shared_ptr<StopToken> current_stop_token() { return t_token; }

void checkpoint() {
    if (t_token && t_token->requested()) throw StopSignal{};
}

}  // namespace tavix
