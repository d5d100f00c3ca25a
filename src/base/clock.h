// The clock seam: every sleep and every reading of the local time of the
// system goes through a Clock, so unit tests can assert the exact waits and
// end-to-end runs can shorten them.
#pragma once

#include <ctime>
#include <memory>

namespace tavix {

class Clock {
public:
    virtual ~Clock() = default;
    // Blocks the calling thread for the given number of seconds. Not a check point.
    virtual void sleep(double seconds) = 0;
    virtual std::tm local_time() = 0;
};

// The real clock. Every sleep is multiplied by the factor read once from the
// environment variable TAVIX_TIME_SCALE (unset: 1); it exists for tests and the sandbox.
class SystemClock : public Clock {
public:
    SystemClock();
    void sleep(double seconds) override;
    std::tm local_time() override;
    double scale() const { return scale_; }

private:
    double scale_ = 1.0;
};

// The time scale as read from the environment (1 when unset or unreadable).
double time_scale_from_env();

}  // namespace tavix
