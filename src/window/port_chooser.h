// SPDX-License-Identifier: MIT
#pragma once

#include "serial/port_names.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QKeyEvent;
class QShowEvent;

namespace window {

// The small window in which the user picks the serial port: every port the
// system knows with what it says about it, the port in use and ports held
// by other programs marked, and a field for any other device name.
class PortChooser : public QDialog
{
    Q_OBJECT

  public:
    enum class Purpose {
        Switch,  // from a running panel: Open is the default button
        StartUp, // the start-up port failed: Quit is the default, so Return ends the program
    };

    explicit PortChooser(Purpose purpose, QWidget* parent = nullptr);

    // The ports to offer; current is marked as the one in use (and listed
    // first even when the system does not know it, a pseudo-terminal say).
    void setPorts(const QList<serial::PortEntry>& ports, const QString& current);
    // ports shown at once, then marked with who holds them as soon as a
    // search of the running programs, made off this thread, has found it.
    void offerPorts(const QList<serial::PortEntry>& ports, const QString& current);
    // The ports the system knows, offered as above.
    void offerSystemPorts(const QString& current);
    // Why the last port could not be opened, shown above the list.
    void setProblem(const QString& problem);
    QString problem() const;

    // The typed device when one is typed, else the selected port.
    QString chosenDevice() const;

    QListWidget* portList() const { return list_; }
    QLineEdit* otherDevice() const { return other_; }
    QPushButton* openButton() const { return open_; }
    // Cancel, or Quit at start-up.
    QPushButton* closeButton() const { return close_; }

  Q_SIGNALS:
    // Who holds the offered ports is known and shown.
    void holdersShown();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void updateOpenButton();
    void fitToScreen();
    void showPort(QListWidgetItem* item, const serial::PortEntry& port) const;
    void showHolders(const QList<serial::PortEntry>& ports);

    Purpose purpose_;
    QString problemText_;
    QString current_;
    // The search for who holds the ports; a newer list drops an older search.
    QFutureWatcher<QList<serial::PortEntry>>* holderSearch_ = nullptr;
    QLabel* problem_ = nullptr;
    QListWidget* list_ = nullptr;
    QLineEdit* other_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace window
