/*
 * Reads the two standard clocks through chrono: a cast drops the wall clock's fraction, a double
 * keeps the steady one's.
 */
#include "morlisse/base/clock.hpp"

#include <chrono>

namespace morlisse {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double monotonic_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace morlisse
