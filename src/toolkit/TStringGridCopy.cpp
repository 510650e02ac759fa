#include "toolkit/TStringGrid.h"

#include "toolkit/CellText.h"
#include "toolkit/Dialogs.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdint>

namespace velmor {

namespace {

// Copies larger than this are refused: well above a million ordinary cells, and small enough
// that the text is built in a blink and the clipboard's copies of it (UTF-16 here, UTF-8 for
// whoever pastes) stay near a hundred megabytes.
constexpr std::int64_t kCopyLimit = std::int64_t{32} << 20;

// Calls fn(column, text) for each cell with text of row r within the selection's columns.
template <class Fn> void VisitSelectedCells(const Sheet &sheet, const QRect &sel, int r, Fn &&fn) {
    sheet.VisitRow(r, [&](int c, std::string_view text) {
        if (c > sel.right())
            return false;
        if (c >= sel.left() && !text.empty())
            fn(c, text);
        return true;
    });
}

// The length of the selection's text at most (bytes, tabs and line ends; a byte never shows
// as more than one character), and its last row. Only written cells are visited.
struct CopyExtent {
    std::int64_t size = 0;
    int lastRow = -1;
};

CopyExtent ExtentOf(const Sheet &sheet, const QRect &sel) {
    CopyExtent extent;
    std::int64_t size = 0;
    for (int r = sel.top(); r <= sel.bottom(); ++r) {
        int lastCol = -1;
        VisitSelectedCells(sheet, sel, r, [&](int c, std::string_view text) {
            lastCol = c;
            size += static_cast<std::int64_t>(text.size());
        });
        ++size; // the line end
        if (lastCol >= 0) {
            size += lastCol - sel.left();
            extent.size = size;
            extent.lastRow = r;
        }
    }
    return extent;
}

QString TextOf(const Sheet &sheet, const QRect &sel, const CopyExtent &extent) {
    QString text;
    text.reserve(static_cast<qsizetype>(extent.size));
    for (int r = sel.top(); r <= extent.lastRow; ++r) {
        int col = sel.left();
        VisitSelectedCells(sheet, sel, r, [&](int c, std::string_view cell) {
            for (; col < c; ++col)
                text += u'\t';
            text += CellDisplayText(cell);
        });
        text += u'\n';
    }
    return text;
}

QString Megabytes(std::int64_t size) {
    return QString::number((size + (1 << 20) - 1) >> 20) + QStringLiteral(" MB");
}

} // namespace

QString TStringGrid::SelectionText() const {
    const QRect sel = Selection();
    return TextOf(sheet_, sel, ExtentOf(sheet_, sel));
}

void TStringGrid::CopyToClipboard() const {
    const QRect sel = Selection();
    const CopyExtent extent = ExtentOf(sheet_, sel);
    if (extent.size > kCopyLimit) {
        MessageBox(
            QStringLiteral("The selection holds too much to copy."), QStringLiteral("Copy"),
            MessageButtons::Ok,
            QStringLiteral("Its text would take %1; at most %2 can be copied at once. Select fewer rows "
                           "or columns.")
                .arg(Megabytes(extent.size), Megabytes(kCopyLimit)));
        return;
    }
    QGuiApplication::clipboard()->setText(TextOf(sheet_, sel, extent));
}

} // namespace velmor
