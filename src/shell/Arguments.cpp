#include "shell/Arguments.h"

StartArguments ReadStartArguments(const QStringList &arguments) {
    StartArguments start;
    bool options = true;
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (options && argument == QStringLiteral("--")) {
            options = false;
        } else if (options && argument.startsWith(u'-') && argument != QStringLiteral("-")) {
            start.error = QStringLiteral("unknown option %1").arg(argument);
            return start;
        } else {
            files << argument;
        }
    }
    if (files.size() > 1)
        start.error = QStringLiteral("one file at a time");
    else if (files.size() == 1)
        start.file = files.constFirst();
    return start;
}
