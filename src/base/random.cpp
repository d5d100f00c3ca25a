/*
 * Implements the random seam. uniform checks for a stop and for an empty range, then hands the
 * draw to the subclass. SystemRandom draws under a lock from one Mersenne Twister that is seeded
 * once.
 */
#include "base/random.h"

#include "base/errors.h"
#include "base/stop.h"

namespace tavix {

long long Random::uniform(long long lo, long long hi) {
    checkpoint();
    if (lo > hi)
        throw ValueError("empty range for randrange() (" + std::to_string(lo) + ", " +
                         std::to_string(hi + 1) + ", " + std::to_string(hi + 1 - lo) + ")");
    return draw(lo, hi);
}

SystemRandom::SystemRandom() : engine_(std::random_device{}()) {}

long long SystemRandom::draw(long long lo, long long hi) {
    std::lock_guard<std::mutex> lock(m_);
    return std::uniform_int_distribution<long long>(lo, hi)(engine_);
}

}  // namespace tavix
