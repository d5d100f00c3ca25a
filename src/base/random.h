// The random seam. Every draw is a check point of the worker.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <random>

namespace tavix {

class Random {
public:
    virtual ~Random() = default;
    // A uniformly drawn whole number from lo to hi, both included.
    // Fails with a ValueError when lo > hi.
    long long uniform(long long lo, long long hi);

protected:
    virtual long long draw(long long lo, long long hi) = 0;
};

class SystemRandom : public Random {
public:
    SystemRandom();

protected:
    long long draw(long long lo, long long hi) override;

private:
    std::mutex m_;
    std::mt19937_64 engine_;
};

}  // namespace tavix
