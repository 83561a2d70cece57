// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QString>

namespace window {

// The texts that explain the window where the eye is, in the user's
// language. The captions stay as they are; these only add to them.
class HelpTexts
{
    Q_DECLARE_TR_FUNCTIONS(window::HelpTexts)

  public:
    // What the online-detection button does with the command the command
    // field holds now: which command goes to which channels, and what it
    // does to the relays (AA switches every relay on, 55 every relay off).
    static QString scanButton(const QString& commandText);
    static QString clearButton();
    // Frame field 1 to 5.
    static QString frameField(int field);
    static QString receiveArea();
    static QString channelBox(int channel);
    // The help window's text, as rich text: the keys, the port rule, where
    // the documentation is (docFolder: where this build installs it), the
    // version and the licence.
    static QString help(const QString& docFolder);

  private:
    static QString commandEffect(const QString& commandText);
};

} // namespace window
