// SPDX-License-Identifier: MIT
#pragma once

#include "ctl/plan.h"

#include <QTextStream>

namespace ctl {

// Carries out a checked plan and returns the exit status.
int runPlan(const Plan& plan, QTextStream& out, QTextStream& err);

} // namespace ctl
