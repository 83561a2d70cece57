// SPDX-License-Identifier: MIT
#pragma once

#include "support/pty_pair.h"
#include "window/form1.h"

#include <memory>

// The scan's pause after each frame in tests that check what a scan sends
// rather than its pace: a fiftieth of a second walks a scan in a third of
// a second and still leaves the board's end time to see each frame inside
// the pause after it.
inline constexpr float kQuickScanStep = 0.02f;

// The panel opened on a pseudo-terminal whose master plays the board: the
// one fixture of the window's tests and of the benchmarks that drive the window.
struct Panel
{
    PtyPair board;
    std::unique_ptr<Form1> window;

    Panel();

    // Opens the line as the program's start-up does.
    bool start();
    // start(), with scans walked at kQuickScanStep.
    bool startQuick();
    // For a benchmark: opens the line, shows the window and lets it paint;
    // says on standard error, after the benchmark's name, why not.
    bool startShown(const char* benchName);
};
