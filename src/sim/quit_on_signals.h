#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace sim {

// Ends the event loop on SIGTERM or SIGINT, so the board closes its
// pseudo-terminal and flushes its log instead of dying mid-line. The signal
// handler only writes a byte to a pipe; the quitting happens in the loop.
class QuitOnSignals : public QObject
{
    Q_OBJECT

  public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;

    bool isValid() const { return notifier_ != nullptr; }

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace sim
