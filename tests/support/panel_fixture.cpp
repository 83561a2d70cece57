// SPDX-License-Identifier: MIT
#include "support/panel_fixture.h"

#include <QCoreApplication>
#include <cstdio>

// Puts the panel's window on the slave device of the board's pseudo-terminal, whose path is ready
// because board is declared before window; each way of starting ends in the window's Load().
Panel::Panel() : window(std::make_unique<window::Form1>(board.devicePath())) {}

bool Panel::start()
{
    return window->Load();
}

bool Panel::startQuick()
{
    window->setScanStep(kQuickScanStep);
    return start();
}

bool Panel::startShown(const char* benchName)
{
    if (!board.isValid()) {
        std::fprintf(stderr, "%s: cannot open a pseudo-terminal\n", benchName);
        return false;
    }
    if (!start()) {
        std::fprintf(stderr, "%s: %s\n", benchName, qPrintable(window->startupError()));
        return false;
    }
    window->show();
    // Lets the window handle its pending show and paint events before the benchmark begins.
    QCoreApplication::processEvents();
    return true;
}
