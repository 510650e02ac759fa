#include "toolkit/TApplication.h"

#include "toolkit/Dialogs.h"

#include <QMessageBox>
#include <QSettings>

#include <utility>

namespace velmor {

TApplication::TApplication(int &argc, char **argv) : DisplayReachCheck(), QApplication(argc, argv) {
    Reached();
    // Without a folder of its own they go where no folder can ever be made, rather than home.
    const QString folder = settingsDir_.isValid() ? settingsDir_.path() : QStringLiteral("/dev/null/velmor");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder);
}

void TApplication::SetTitle(const QString &title, const QString &desktopFile) {
    setApplicationName(title);
    setDesktopFileName(desktopFile);
}

void TApplication::Run() {
    escaped_ = nullptr;
    exec();
    if (escaped_)
        std::rethrow_exception(std::exchange(escaped_, nullptr));
}

void TApplication::ShowException(const QString &message) {
    QMessageBox box(QMessageBox::Critical, Title(), message, QMessageBox::Ok);
    ShowModal(box);
}

bool TApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!escaped_)
            escaped_ = std::current_exception();
        exit(0);
        return false;
    }
}

} // namespace velmor
