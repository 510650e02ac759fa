#pragma once

#include "toolkit/Display.h"

#include <QApplication>
#include <QTemporaryDir>

#include <exception>

namespace velmor {

// The application object. An exception that escapes an event handler must not unwind through
// Qt's event loop: it ends the loop instead and is thrown again from Run, where the entry
// shows it.
// Nothing is kept between runs: what Qt itself would keep for the user (the file dialog's
// folders, in QtProject.conf) goes to a folder of this run, removed when the program ends.
// A display that cannot be reached ends the program with one line (DisplayReachCheck), before
// anything else of it is made.
class TApplication : private DisplayReachCheck, public QApplication {
public:
    TApplication(int &argc, char **argv);

    // The title names the program on the desktop (the taskbar, the desktop entry). It is not
    // Qt's display name, which X11 would append to every window caption.
    void SetTitle(const QString &title, const QString &desktopFile);
    QString Title() const { return applicationName(); }

    void Run();
    // The standard exception box: the exception's text under the application's title.
    void ShowException(const QString &message);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    QTemporaryDir settingsDir_;
    std::exception_ptr escaped_;
};

} // namespace velmor
