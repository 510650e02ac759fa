#pragma once

#include <QString>
#include <QStringList>

// What the window was started with: velmor-spreadsheet [FILE]. Qt has taken its own options
// out of the list by then, and the entry has answered --help.
struct StartArguments {
    QString file;  // empty: start with the empty sheet, as always
    QString error; // wrong usage, said in one line
};

// arguments as QCoreApplication::arguments() gives them, the program's name first.
StartArguments ReadStartArguments(const QStringList &arguments);

inline const char *kWindowUsageText =
    "Usage: velmor-spreadsheet [FILE]\n"
    "Opens the window; with FILE, opens that comma-delimited file as Open would.\n";
