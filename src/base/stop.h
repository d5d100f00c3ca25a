// Cooperative stop of the worker thread.
//
// Stop on the GUI thread only raises a flag. The worker observes it at its next
// check point: every browser command, service request, update of the window,
// JSON reading and random draw calls checkpoint() before it starts and once
// more when its reply is in. Sleeps and blocking waits are not check points.
#pragma once

#include <atomic>
#include <memory>

namespace tavix {

// Raised at a check point once the worker was asked to stop. Deliberately not
// derived from std::exception: every handler for ordinary errors
// (catch (const std::exception&)) lets it pass. A catch-all guard may swallow
// it; the flag stays set, so the next check point raises it again.
struct StopSignal {};

class StopToken {
public:
    void request() noexcept { flag_.store(true, std::memory_order_release); }
    void clear() noexcept { flag_.store(false, std::memory_order_release); }
    bool requested() const noexcept { return flag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> flag_{false};
};

// Binds a token to the calling thread for the lifetime of the scope.
class StopScope {
public:
    explicit StopScope(std::shared_ptr<StopToken> token);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::shared_ptr<StopToken> previous_;
};

// The token bound to the calling thread, or null (the GUI thread has none).
std::shared_ptr<StopToken> current_stop_token();

// Throws StopSignal when the calling thread's token is set.
void checkpoint();

}  // namespace tavix
