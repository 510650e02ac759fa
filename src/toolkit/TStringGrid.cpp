#include "toolkit/TStringGrid.h"

#include "toolkit/AccessibleGrid.h"
#include "toolkit/CellText.h"
#include "toolkit/Dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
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

TStringGrid::TStringGrid(QWidget *parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    UpdateScrollBars();
    InstallGridAccessibility();
}

void TStringGrid::SetCells(int c, int r, std::string_view text) {
    sheet_.SetCells(c, r, text);
    if (batchDepth_ > 0)
        return;
    const QRect rect = CellRect(c, r);
    if (!rect.isEmpty())
        viewport()->update(rect);
}

void TStringGrid::SetColCount(int n) {
    sheet_.SetColCount(n);
    if (batchDepth_ == 0)
        Refresh();
}

void TStringGrid::SetRowCount(int n) {
    sheet_.SetRowCount(n);
    if (batchDepth_ == 0)
        Refresh();
}

void TStringGrid::Refresh() {
    UpdateScrollBars();
    ClampSelection();
    viewport()->update();
    NotifyGridReset(*this);
}

int TStringGrid::FittingCols() const {
    return std::max(1, (viewport()->width() - FixedCols() * kColPitch) / kColPitch);
}

int TStringGrid::FittingRows() const {
    return std::max(1, (viewport()->height() - FixedRows() * kRowPitch) / kRowPitch);
}

void TStringGrid::UpdateScrollBars() {
    const int cols = FittingCols();
    horizontalScrollBar()->setRange(0, std::max(0, ColCount() - FixedCols() - cols));
    horizontalScrollBar()->setPageStep(cols);
    const int rows = FittingRows();
    verticalScrollBar()->setRange(0, std::max(0, RowCount() - FixedRows() - rows));
    verticalScrollBar()->setPageStep(rows);
}

void TStringGrid::ClampSelection() {
    auto clamp = [this](QPoint cell) {
        return QPoint(std::clamp(cell.x(), FixedCols(), ColCount() - 1),
                      std::clamp(cell.y(), FixedRows(), RowCount() - 1));
    };
    anchor_ = clamp(anchor_);
    current_ = clamp(current_);
}

int TStringGrid::TopRow() const {
    return FixedRows() + verticalScrollBar()->value();
}

int TStringGrid::LeftCol() const {
    return FixedCols() + horizontalScrollBar()->value();
}

void TStringGrid::SetTopRow(int r) {
    verticalScrollBar()->setValue(r - FixedRows());
}

void TStringGrid::SetLeftCol(int c) {
    horizontalScrollBar()->setValue(c - FixedCols());
}

int TStringGrid::ColX(int c) const {
    if (c < FixedCols())
        return c * kColPitch;
    return (FixedCols() + c - LeftCol()) * kColPitch;
}

int TStringGrid::RowY(int r) const {
    if (r < FixedRows())
        return r * kRowPitch;
    return (FixedRows() + r - TopRow()) * kRowPitch;
}

QRect TStringGrid::CellRect(int c, int r) const {
    if (c < 0 || r < 0 || c >= ColCount() || r >= RowCount())
        return {};
    // Far cells are ruled out by index first: their pixel offsets could overflow an int.
    const int colSlots = viewport()->width() / kColPitch + 1;
    const int rowSlots = viewport()->height() / kRowPitch + 1;
    if (c >= FixedCols() && (c < LeftCol() || c - LeftCol() >= colSlots))
        return {};
    if (r >= FixedRows() && (r < TopRow() || r - TopRow() >= rowSlots))
        return {};
    const QRect rect(ColX(c), RowY(r), kDefaultColWidth, kDefaultRowHeight);
    return rect.intersects(viewport()->rect()) ? rect : QRect();
}

int TStringGrid::ColAt(int x, bool clamp) const {
    const int slot = x / kColPitch;
    int c;
    if (x < 0)
        c = -1;
    else if (slot < FixedCols())
        c = clamp ? LeftCol() : slot;
    else
        c = LeftCol() + slot - FixedCols();
    if (clamp)
        return std::clamp(c, LeftCol(), std::min(ColCount() - 1, LeftCol() + FittingCols() - 1));
    return c < ColCount() ? c : -1;
}

int TStringGrid::RowAt(int y, bool clamp) const {
    const int slot = y / kRowPitch;
    int r;
    if (y < 0)
        r = -1;
    else if (slot < FixedRows())
        r = clamp ? TopRow() : slot;
    else
        r = TopRow() + slot - FixedRows();
    if (clamp)
        return std::clamp(r, TopRow(), std::min(RowCount() - 1, TopRow() + FittingRows() - 1));
    return r < RowCount() ? r : -1;
}

QPoint TStringGrid::CellAt(QPoint pos) const {
    const int c = ColAt(pos.x(), false);
    const int r = RowAt(pos.y(), false);
    if (c < 0 || r < 0)
        return {-1, -1};
    return {c, r};
}

QRect TStringGrid::Selection() const {
    return QRect(QPoint(std::min(anchor_.x(), current_.x()), std::min(anchor_.y(), current_.y())),
                 QPoint(std::max(anchor_.x(), current_.x()), std::max(anchor_.y(), current_.y())));
}

void TStringGrid::SetSelection(QPoint anchor, QPoint current) {
    anchor_ = anchor;
    current_ = current;
    ClampSelection();
    viewport()->update();
}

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

void TStringGrid::MoveCurrent(QPoint to, bool extend) {
    current_ = to;
    if (!extend)
        anchor_ = to;
    ClampSelection();
    ScrollIntoView(current_);
    viewport()->update();
    NotifyCurrentCell(*this);
}

void TStringGrid::ScrollIntoView(QPoint cell) {
    if (cell.x() < LeftCol())
        SetLeftCol(cell.x());
    else if (cell.x() >= LeftCol() + FittingCols())
        SetLeftCol(cell.x() - FittingCols() + 1);
    if (cell.y() < TopRow())
        SetTopRow(cell.y());
    else if (cell.y() >= TopRow() + FittingRows())
        SetTopRow(cell.y() - FittingRows() + 1);
}

void TStringGrid::paintEvent(QPaintEvent *) {
    QPainter p(viewport());
    const QPalette &pal = palette();
    const QRect area = viewport()->rect();
    p.fillRect(area, pal.base());

    const QRect sel = Selection();
    const QColor dataLine = pal.color(QPalette::Mid);
    const QColor headerLine = pal.color(QPalette::Shadow);
    for (int rowSlot = 0, r = 0; r < RowCount(); ++rowSlot, ++r) {
        if (r == FixedRows())
            r = TopRow();
        if (r >= RowCount())
            break;
        const int y = rowSlot * kRowPitch;
        if (y >= area.height())
            break;
        for (int colSlot = 0, c = 0; c < ColCount(); ++colSlot, ++c) {
            if (c == FixedCols())
                c = LeftCol();
            if (c >= ColCount())
                break;
            const int x = colSlot * kColPitch;
            if (x >= area.width())
                break;
            const QRect cell(x, y, kDefaultColWidth, kDefaultRowHeight);
            const bool header = c < FixedCols() || r < FixedRows();
            const bool selected = !header && sel.contains(c, r);
            QColor text = pal.color(QPalette::Text);
            if (header) {
                p.fillRect(cell, pal.button());
                // A raised edge, as header buttons have.
                p.setPen(pal.color(QPalette::Light));
                p.drawLine(cell.topLeft(), cell.topRight());
                p.drawLine(cell.topLeft(), cell.bottomLeft());
                text = pal.color(QPalette::ButtonText);
            } else if (selected) {
                p.fillRect(cell, pal.highlight());
                text = pal.color(QPalette::HighlightedText);
            }
            p.setPen(header ? headerLine : dataLine);
            p.drawLine(x + kDefaultColWidth, y, x + kDefaultColWidth, y + kRowPitch - 1);
            p.drawLine(x, y + kDefaultRowHeight, x + kColPitch - 1, y + kDefaultRowHeight);
            const std::string_view bytes = Cells(c, r);
            if (!bytes.empty()) {
                p.setPen(text);
                p.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           CellDisplayText(bytes));
            }
        }
    }

    if (hasFocus())
        DrawFocusFrame(p, CellRect(current_.x(), current_.y()), pal);
}

// Our own frame, not the style's: styles draw a focus rectangle only after a Tab, and in the
// highlight's own colour over the highlighted cell, where it cannot be seen.
void TStringGrid::DrawFocusFrame(QPainter &p, const QRect &cell, const QPalette &pal) {
    if (cell.isEmpty())
        return;
    QPen pen(pal.color(QPalette::Text), kFocusFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(cell).adjusted(kFocusFrameWidth / 2.0, kFocusFrameWidth / 2.0, -kFocusFrameWidth / 2.0,
                                     -kFocusFrameWidth / 2.0));
}

void TStringGrid::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    NotifyCurrentCell(*this);
}

void TStringGrid::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TStringGrid::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TStringGrid::scrollContentsBy(int, int) {
    viewport()->update();
}

void TStringGrid::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const QPoint cell = CellAt(event->position().toPoint());
    // Header cells cannot be selected.
    if (cell.x() < FixedCols() || cell.y() < FixedRows())
        return;
    selecting_ = true;
    MoveCurrent(cell, event->modifiers() & Qt::ShiftModifier);
}

void TStringGrid::mouseMoveEvent(QMouseEvent *event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QPoint cell(ColAt(pos.x(), true), RowAt(pos.y(), true));
    if (cell != current_)
        MoveCurrent(cell, true);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
}

void TStringGrid::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy)) {
        CopyToClipboard();
        return;
    }
    QPoint to = current_;
    switch (event->key()) {
    case Qt::Key_Left:
        to.rx() -= 1;
        break;
    case Qt::Key_Right:
        to.rx() += 1;
        break;
    case Qt::Key_Up:
        to.ry() -= 1;
        break;
    case Qt::Key_Down:
        to.ry() += 1;
        break;
    case Qt::Key_PageUp:
        to.ry() -= FittingRows();
        break;
    case Qt::Key_PageDown:
        to.ry() += FittingRows();
        break;
    case Qt::Key_Home:
        to = event->modifiers() & Qt::ControlModifier ? QPoint(0, 0) : QPoint(0, to.y());
        break;
    case Qt::Key_End:
        to = event->modifiers() & Qt::ControlModifier ? QPoint(ColCount(), RowCount())
                                                      : QPoint(ColCount(), to.y());
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    to.setX(std::clamp(to.x(), FixedCols(), ColCount() - 1));
    to.setY(std::clamp(to.y(), FixedRows(), RowCount() - 1));
    MoveCurrent(to, event->modifiers() & Qt::ShiftModifier);
}

} // namespace velmor
