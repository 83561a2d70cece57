// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <sys/types.h>

// Many processes that do nothing, as on a busy desktop: each one more entry
// under /proc for whatever scans it. They end with this object, and on their
// own after ten minutes should the test die first.
class IdleProcesses
{
  public:
    explicit IdleProcesses(int count);
    ~IdleProcesses();
    IdleProcesses(const IdleProcesses&) = delete;
    IdleProcesses& operator=(const IdleProcesses&) = delete;

    // How many are running: fewer than asked when the system refused more.
    qsizetype count() const { return pids_.size(); }

  private:
    QList<pid_t> pids_;
};
