// Time as the system counts it: whole milliseconds since the Unix epoch (wall clock, truncated) for stored times,
// a monotonic clock for latencies.
#pragma once

#include <cstdint>

namespace morlisse {

std::int64_t now_ms();
// Monotonic milliseconds with sub-millisecond resolution, for measuring durations only.
double monotonic_ms();

}  // namespace morlisse
