#include "toolkit/Dialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTimer>

namespace velmor {

namespace {

ModalAnswerer &Answerer() {
    static ModalAnswerer answerer;
    return answerer;
}

// Room in a title bar besides the caption: the window manager's icon and buttons, and margins.
constexpr int kTitleBarAllowance = 120;

// Lines may break after a slash or a hyphen, so a device path would be split ("/dev/" then
// "pts/0"); a word joiner after each of them in a path holds it on one line and is not seen.
QString KeepPathsWhole(const QString &text) {
    static const QRegularExpression path(QStringLiteral("(?<![^\\s(\"'])/\\S*"));
    QString kept;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &match : path.globalMatch(text)) {
        kept += text.mid(from, match.capturedStart() - from);
        QString whole = match.captured();
        kept += whole.replace(u'/', QStringLiteral("/\u2060")).replace(u'-', QStringLiteral("-\u2060"));
        from = match.capturedEnd();
    }
    return kept + text.mid(from);
}

// A box is as wide as its text, and a window manager cuts a longer caption short; the caption
// is set in a title font that is often bold.
void FitCaption(QMessageBox &box) {
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont title = box.font();
    title.setBold(true);
    const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kTitleBarAllowance;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
}

} // namespace

QString WithoutPathJoiners(QString text) {
    return text.remove(QChar(0x2060));
}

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
    QMessageBox box(QMessageBox::NoIcon, caption, KeepPathsWhole(text),
                    buttons == MessageButtons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    // Qt reads a text that looks like markup as markup, and the texts hold file names and what a
    // device sent: a tag there would be obeyed, a link opened in the browser.
    box.setTextFormat(Qt::PlainText);
    if (!informative.isEmpty()) {
        box.setInformativeText(KeepPathsWhole(informative));
        if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    FitCaption(box);
    return ShowModal(box) == QMessageBox::Ok;
}

bool TFileDialog::Execute() {
    QFileDialog dialog(owner_);
    // Qt's own dialog everywhere, so that it behaves the same on every desktop; the program asks
    // "Overwrite ?" itself.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A missing file can be named; Open answers it with its own message.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (kind_ == Kind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    dialog.setDefaultSuffix(defaultExt_);
    SetFileDialogFilter(dialog, filter_);
    if (!initialDir_.isEmpty())
        dialog.setDirectory(initialDir_);
    const bool chosen = ShowModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // The next use opens where this one was left, as a dialog kept between uses would.
    initialDir_ = dialog.directory().absolutePath();
    if (chosen)
        fileName_ = dialog.selectedFiles().constFirst();
    return chosen;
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
