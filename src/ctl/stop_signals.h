#pragma once

#include <QObject>

class QSocketNotifier;

namespace ctl {

// Turns SIGINT and SIGTERM into a Qt signal while it exists, so a listener
// stopped from a script still finishes its output and closes the port. Only
// one may exist at a time.
class StopSignals : public QObject
{
    Q_OBJECT

  public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

  Q_SIGNALS:
    void stopRequested();

  private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace ctl
