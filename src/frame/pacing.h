// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace frame {

// The board needs a moment to switch a relay before it listens again: every
// program pauses this long after each frame it sends (the window's scan, and
// relayctl and relay-mqtt unless --gap says otherwise).
inline constexpr std::chrono::milliseconds kFrameGap{200};
// The longest pause --gap may ask for.
inline constexpr std::chrono::milliseconds kMaxFrameGap{60'000};

// The window's paced wait takes seconds as a single-precision number. It
// honours waits from kShortestWait to kLongestWait seconds and waits
// kFallbackWait seconds for anything else (a slip, a negative or a NaN).
inline constexpr float kShortestWait = 0.01f;
inline constexpr float kLongestWait = 300.0f;
inline constexpr float kFallbackWait = 3.0f;

// kFrameGap in the paced wait's own terms.
inline constexpr float kFrameGapSeconds = std::chrono::duration<float>(kFrameGap).count();
static_assert(kFrameGapSeconds == 0.2f);

} // namespace frame
