// SPDX-License-Identifier: MIT
// Loads the translations the way the programs do, in the language the
// environment asks for, and prints "name<TAB>text" lines: the catalogue's
// language, one of its messages and whether Qt's own translations came along.
// The language is read once per process, so each case needs a process of its own.

#include "language/language.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    language::Translations translations(language::systemLanguage());
    translations.install();
    const auto print = [](const char* name, const QString& text) {
        std::printf("%s\t%s\n", name, text.toUtf8().constData());
    };
    print("language", translations.language());
    print("channel", QCoreApplication::translate("window::Form1", "channel"));
    print("qt", translations.hasQt() ? QStringLiteral("yes") : QStringLiteral("no"));
    return 0;
}
