// SPDX-License-Identifier: MIT
#pragma once

#include "support/pty_pair.h"
#include "window/form1.h"

#include <memory>

// The panel opened on a pseudo-terminal whose master plays the board: the
// one fixture of the window's tests and of the benchmarks that drive the window.
struct Panel
{
    PtyPair board;
    std::unique_ptr<Form1> window;

    Panel();

    // Opens the line as the program's start-up does.
    bool start();
    // For a benchmark: opens the line, shows the window and lets it paint;
    // says on standard error, after the benchmark's name, why not.
    bool startShown(const char* benchName);
};
