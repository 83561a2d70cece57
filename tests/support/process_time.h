// SPDX-License-Identifier: MIT
#pragma once

// Seconds of processor time this process has used so far, user and system
// together: what a wait that should sleep must not use up.
double processCpuSeconds();
