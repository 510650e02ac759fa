#include "Dialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace velmor {

namespace {

ModalAnswerer &Answerer() {
    static ModalAnswerer answerer;
    return answerer;
}

} // namespace

int ShowModal(QDialog &dialog) {
    if (Answerer()) {
        // Queued before exec(): it runs inside the dialog's own event loop, once it is shown.
        QPointer<QDialog> shown(&dialog);
        QTimer::singleShot(0, &dialog, [shown] {
            if (shown && Answerer())
                Answerer()(*shown);
        });
    }
    return dialog.exec();
}

void SetModalAnswerer(ModalAnswerer answerer) {
    Answerer() = std::move(answerer);
}

bool MessageBox(const QString &text, const QString &caption, MessageButtons buttons) {
    QMessageBox box(QMessageBox::NoIcon, caption, text,
                    buttons == MessageButtons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    return ShowModal(box) == QMessageBox::Ok;
}

QStringList FileDialogFilters(const QString &filter) {
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i < parts.size(); i += 2)
        entries << parts[i];
    return entries;
}

void SetFileDialogFilter(QFileDialog &dialog, const QString &filter) {
    const QStringList entries = FileDialogFilters(filter);
    dialog.setNameFilters(entries);
    // The dialog picks the patterns by the entry's index, never by the text shown.
    if (auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < types->count() && i < entries.size(); ++i)
            types->setItemText(i, entries[i]);
    // Files of other types are left out, not shown greyed.
    if (auto *model = dialog.findChild<QFileSystemModel *>())
        model->setNameFilterDisables(false);
}

} // namespace velmor
