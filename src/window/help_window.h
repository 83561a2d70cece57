// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

namespace window {

// F1's short help beside the panel: the keys, the port rule, where the
// documentation is, the version and the licence. It holds up nothing: the
// panel goes on working while it is open.
class HelpWindow : public QDialog
{
    Q_OBJECT

  public:
    explicit HelpWindow(QWidget* parent = nullptr);
    // Where this build installs its documentation.
    static QString docFolder();
};

} // namespace window
