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

bool MessageBox(const QString &text, const QString &caption, MessageButtons buttons,
                const QString &informative) {
    QMessageBox box(QMessageBox::NoIcon, caption, text,
                    buttons == MessageButtons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    return ShowModal(box) == QMessageBox::Ok;
}

void SetFileDialogFilter(QFileDialog &dialog, const QString &filter) {
    const QStringList parts = filter.split(u'|');
    QStringList descriptions, types;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ').replace(QStringLiteral("*.*"), QStringLiteral("*"));
        descriptions << parts[i];
        // Qt reads the patterns from the text of the type, which is replaced below.
        types << QStringLiteral("%1 (%2)").arg(i / 2).arg(patterns);
    }
    dialog.setNameFilters(types);
    // The dialog picks the patterns by the type's index, never by the text shown.
    if (auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < combo->count() && i < descriptions.size(); ++i)
            combo->setItemText(i, descriptions[i]);
    // Files of other types are left out, not shown greyed.
    if (auto *model = dialog.findChild<QFileSystemModel *>())
        model->setNameFilterDisables(false);
}

} // namespace velmor
