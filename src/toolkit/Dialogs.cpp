#include "toolkit/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSpacerItem>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <utility>
#include <vector>

namespace velmor {

namespace {

ModalAnswerer &Answerer() {
    static ModalAnswerer answerer;
    return answerer;
}

// Room in a title bar besides the caption: the window manager's icon and buttons, and margins.
constexpr int kTitleBarAllowance = 120;

// Where a text holds paths: a '/' at its start or after a blank, a bracket or a quote, to the
// next blank.
std::vector<std::pair<qsizetype, qsizetype>> PathSpans(const QString &text) {
    static const QRegularExpression path(QStringLiteral("(?<![^\\s(\"'])/\\S*"));
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (const QRegularExpressionMatch &match : path.globalMatch(text))
        spans.emplace_back(match.capturedStart(), match.capturedEnd());
    return spans;
}

// Whether a word-wrapped label of this width would start a line inside a path.
bool SplitsAPath(const QString &text, const QFont &font, int width,
                 const std::vector<std::pair<qsizetype, qsizetype>> &paths) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    bool split = false;
    for (QTextLine line = layout.createLine(); line.isValid() && !split; line = layout.createLine()) {
        line.setLineWidth(width);
        for (const auto &[start, end] : paths)
            split |= line.textStart() > start && line.textStart() < end;
    }
    layout.endLayout();
    return split;
}

// How much wider a label must be so that no line breaks inside a path: lines may break after a
// slash or a hyphen, and "/dev/" then "pts/0" on the next line is no longer a path one can read.
int WideningForPaths(const QLabel &label, int most) {
    const QString text = label.text();
    const auto paths = PathSpans(text);
    const int width = label.contentsRect().width() - 2 * label.margin();
    if (paths.empty() || width <= 0)
        return 0;
    for (int wider = width; wider <= width + most; wider += 4)
        if (!SplitsAPath(text, label.font(), wider, paths))
            return wider - width;
    return 0;
}

// A message box that keeps each path on one line by being wide enough for it, without putting
// anything into its words: screen readers read them and a copy carries them as they are.
class TMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override {
        QMessageBox::showEvent(event); // where the box sizes itself
        // Its labels as they will be laid out at that size, which a hidden box has not done yet.
        layout()->setGeometry(rect());
        const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
        const int most = std::max(0, screen.width() - frameGeometry().width());
        int widening = 0;
        for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
            if (const auto *label = findChild<QLabel *>(QLatin1String(name)); label && label->isVisible())
                widening = std::max(widening, WideningForPaths(*label, most));
        if (widening == 0)
            return;
        // The box sizes itself again at each layout request, from its labels' minimum widths.
        for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
            if (auto *label = findChild<QLabel *>(QLatin1String(name)); label && label->isVisible())
                label->setMinimumWidth(label->width() + widening);
        const int wider = width() + widening;
        setFixedSize(wider, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wider) : height());
        if (!testAttribute(Qt::WA_Moved))
            move(x() - widening / 2, y()); // still centred where it was placed
    }
};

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

// Size, type and date as wide as what they show in each folder, where Qt would cut them short
// ("103…tes").
void FitFileColumns(QFileDialog &dialog) {
    auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *model = dialog.findChild<QFileSystemModel *>();
    if (!tree || !model)
        return;
    auto fit = [tree] {
        for (int column = 1; column < tree->header()->count(); ++column)
            tree->resizeColumnToContents(column);
    };
    QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, fit, Qt::QueuedConnection);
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
    // Without a window manager nobody gives the keyboard back to the window that was active.
    QPointer<QWidget> before = QApplication::activeWindow();
    if (!before && dialog.parentWidget())
        before = dialog.parentWidget()->window();
    const int result = dialog.exec();
    if (before && before->isVisible())
        before->activateWindow();
    return result;
}

void SetModalAnswerer(ModalAnswerer answerer) {
    Answerer() = std::move(answerer);
}

bool MessageBox(const QString &text, const QString &caption, MessageButtons buttons,
                const QString &informative) {
    TMessageBox box(QMessageBox::NoIcon, caption, text,
                    buttons == MessageButtons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    // Qt reads a text that looks like markup as markup, and the texts hold file names and what a
    // device sent: a tag there would be obeyed, a link opened in the browser.
    box.setTextFormat(Qt::PlainText);
    if (!informative.isEmpty()) {
        box.setInformativeText(informative);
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
    FitFileColumns(dialog);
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

bool AcceptAsCopy(QDropEvent &event) {
    if (!(event.possibleActions() & Qt::CopyAction)) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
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
