// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace os {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal while it exists, so a
// program stopped from a terminal, a service manager or a closed session
// still ends the way its user would end it: the frame under way finished,
// the port closed, the line settings put back. The handler itself only
// writes a byte to a pipe; everything else happens in the event loop. Only
// one may exist at a time; destroying it puts the previous handlers back.
class StopSignals : public QObject
{
    Q_OBJECT

  public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool isValid() const { return notifier_ != nullptr; }
    // The signal that asked for the stop, 0 while none came.
    int received() const { return received_; }

    // "SIGTERM" for SIGTERM, and so on.
    static QString signalName(int signalNumber);

  Q_SIGNALS:
    void stopRequested(int signalNumber);

  private:
    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

// Starts service (a bridge, a server) and runs the event loop until it
// emits finished(int status); a stop signal calls its stop() first, so that
// it ends as it would end on its own. The status it finished with, or the
// one its start() gave when it could not start.
template <typename Service> int runService(Service& service)
{
    if (const std::optional<int> status = service.start())
        return *status;
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &service, &Service::stop);
    QObject::connect(&service, &Service::finished, QCoreApplication::instance(),
                     &QCoreApplication::exit, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

// runService for several services at once (the boards of one relay-mqtt):
// all start, a stop signal stops them all, and the loop ends once every one
// has finished, with the highest status. When one cannot start, those
// started are stopped and its status is returned.
template <typename Service> int runServices(const std::vector<Service*>& services)
{
    std::vector<Service*> started;
    for (Service* service : services) {
        if (const std::optional<int> status = service->start()) {
            for (Service* running : started)
                running->stop();
            return *status;
        }
        started.push_back(service);
    }
    StopSignals stopSignals;
    auto left = std::make_shared<std::size_t>(services.size());
    auto worst = std::make_shared<int>(0);
    for (Service* service : services) {
        QObject::connect(&stopSignals, &StopSignals::stopRequested, service, &Service::stop);
        QObject::connect(
            service, &Service::finished, QCoreApplication::instance(),
            [left, worst](int status) {
                *worst = std::max(*worst, status);
                if (--*left == 0)
                    QCoreApplication::exit(*worst);
            },
            Qt::QueuedConnection);
    }
    return QCoreApplication::exec();
}

} // namespace os
