// SPDX-License-Identifier: MIT
#pragma once

#include "support/pty_pair.h"
#include "window/form1.h"

#include <memory>

// The scan's pause after each frame in tests that check what a scan sends
// rather than its pace: four milliseconds walk a scan in a fourteenth of a
// second, and the board's end still sees each frame inside the pause after
// it, as the system hands it on within microseconds and the pause lets the
// event loop run.
inline constexpr float kQuickScanStep = 0.004f;

// The panel opened on a pseudo-terminal whose master plays the board: the
// one fixture of the window's tests and of the benchmarks that drive the window.
struct Panel
{
    PtyPair board;
    std::unique_ptr<window::Form1> window;

    Panel();

    // Opens the line as the program's start-up does.
    bool start();
    // start(), with scans walked at kQuickScanStep.
    bool startQuick();
    // For a benchmark: opens the line, shows the window and lets it paint;
    // says on standard error, after the benchmark's name, why not.
    bool startShown(const char* benchName);
};
