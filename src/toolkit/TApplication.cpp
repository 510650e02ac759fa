#include "toolkit/TApplication.h"

#include "toolkit/Dialogs.h"

#include <QMessageBox>

#include <utility>

namespace velmor {

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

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
