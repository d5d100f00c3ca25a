#include "base/clock.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace tavix {

double time_scale_from_env() {
    const char* v = std::getenv("TAVIX_TIME_SCALE");
    if (!v || !*v) return 1.0;
    try {
        double s = std::stod(v);
        return s >= 0 ? s : 1.0;
    } catch (...) {
        return 1.0;
    }
}

SystemClock::SystemClock() : scale_(time_scale_from_env()) {}

void SystemClock::sleep(double seconds) {
    if (seconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds * scale_));
}

std::tm SystemClock::local_time() {
    std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

}  // namespace tavix
