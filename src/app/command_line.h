#pragma once

#include <QString>
#include <QStringList>

// What the relay panel was asked to do on its command line.
struct PanelOptions
{
    enum class Action { Run, Help, Version, ListPorts, UsageError };

    Action action = Action::Run;
    QString device;        // empty: serial port 1
    bool simulate = false; // start the simulated board and connect to it
    QString text;          // help text, version line or the usage error
};

PanelOptions parsePanelArguments(const QStringList& arguments);
