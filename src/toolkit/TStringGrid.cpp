#include "toolkit/TStringGrid.h"

#include "toolkit/AccessibleGrid.h"
#include "toolkit/CellText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace velmor {

namespace {

// A tip shows this much of a cell at most: more than a screen holds.
constexpr qsizetype kTipChars = 4000;

// A cell's whole text for a tip, in lines no wider than width: broken between words where it
// can be, anywhere where a word is longer than a line, and at the text's own line ends.
QString TipText(const QString &whole, int width) {
    QString text = whole.left(kTipChars);
    if (whole.size() > kTipChars)
        text += QChar(0x2026);
    text.replace(u'\n', QChar::LineSeparator).replace(u'\r', QChar::LineSeparator);
    QTextLayout layout(text, QToolTip::font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).toHtmlEscaped();
    }
    layout.endLayout();
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(lines.join(QStringLiteral("<br>")));
}

} // namespace

TStringGrid::TStringGrid(QWidget *parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true); // for the resize cursor over a column border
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

int TStringGrid::ColWidth(int c) const {
    const auto found = colWidths_.find(c);
    return found == colWidths_.end() ? kDefaultColWidth : found->second;
}

void TStringGrid::SetColWidth(int c, int width) {
    width = std::max(width, kMinColWidth);
    if (c < 0 || width == ColWidth(c))
        return;
    if (width == kDefaultColWidth)
        colWidths_.erase(c);
    else
        colWidths_[c] = width;
    UpdateScrollBars();
    viewport()->update();
}

void TStringGrid::FitColWidth(int c) {
    if (c < 0 || c >= ColCount())
        return;
    const QFontMetrics metrics(font());
    int widest = 0;
    auto measure = [&](int r) {
        // A cell far wider than the view is measured no further than the view can show.
        widest =
            std::max(widest, metrics.horizontalAdvance(CellDisplayText(Cells(c, r)).left(kMeasuredChars)));
    };
    for (int r = 0; r < FixedRows() && r < RowCount(); ++r)
        measure(r);
    for (int r = TopRow(); r < RowCount() && r < TopRow() + FittingRows() + 1; ++r)
        measure(r);
    const int room = viewport()->width() - (c < FixedCols() ? 0 : FixedWidth()) - kGridLineWidth;
    SetColWidth(c, std::min(widest + 2 * kTextMargin, std::max(room, kDefaultColWidth)));
}

int TStringGrid::FixedWidth() const {
    int width = 0;
    for (int c = 0; c < FixedCols() && c < ColCount(); ++c)
        width += ColPitch(c);
    return width;
}

int TStringGrid::FittingCols() const {
    int room = viewport()->width() - FixedWidth();
    int fitting = 0;
    for (int c = LeftCol(); c < ColCount() && (room -= ColPitch(c)) >= 0; ++c)
        ++fitting;
    return std::max(1, fitting);
}

// How many of the last columns fit in view together: where scrolling to the right ends.
int TStringGrid::LastPageCols() const {
    int room = viewport()->width() - FixedWidth();
    int fitting = 0;
    for (int c = ColCount() - 1; c >= FixedCols() && (room -= ColPitch(c)) >= 0; --c)
        ++fitting;
    return std::max(1, fitting);
}

int TStringGrid::FittingRows() const {
    return std::max(1, (viewport()->height() - FixedRows() * kRowPitch) / kRowPitch);
}

void TStringGrid::UpdateScrollBars() {
    horizontalScrollBar()->setRange(0, std::max(0, ColCount() - FixedCols() - LastPageCols()));
    horizontalScrollBar()->setPageStep(FittingCols());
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
    if (colWidths_.empty()) {
        constexpr int pitch = kDefaultColWidth + kGridLineWidth;
        return c < FixedCols() ? c * pitch : (FixedCols() + c - LeftCol()) * pitch;
    }
    int x = 0;
    if (c < FixedCols()) {
        for (int col = 0; col < c; ++col)
            x += ColPitch(col);
        return x;
    }
    x = FixedWidth();
    for (int col = LeftCol(); col < c; ++col)
        x += ColPitch(col);
    return x;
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
    const int colSlots = viewport()->width() / (kMinColWidth + kGridLineWidth) + 1;
    const int rowSlots = viewport()->height() / kRowPitch + 1;
    if (c >= FixedCols() && (c < LeftCol() || c - LeftCol() >= colSlots))
        return {};
    if (r >= FixedRows() && (r < TopRow() || r - TopRow() >= rowSlots))
        return {};
    const QRect rect(ColX(c), RowY(r), ColWidth(c), kDefaultRowHeight);
    return rect.intersects(viewport()->rect()) ? rect : QRect();
}

int TStringGrid::ColAt(int x, bool clamp) const {
    int c = -1;
    if (x >= 0) {
        int edge = 0;
        for (int col = 0; c < 0 && col < FixedCols() && col < ColCount(); ++col)
            if (x < (edge += ColPitch(col)))
                c = clamp ? LeftCol() : col;
        // Each column adds at least its minimum width: the walk ends within x's reach.
        for (int col = LeftCol(); c < 0 && col < ColCount(); ++col)
            if (x < (edge += ColPitch(col)))
                c = col;
        if (c < 0)
            c = ColCount();
    }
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
    horizontalScrollBar()->setPageStep(FittingCols());
    viewport()->update();
}

int TStringGrid::BorderAt(QPoint pos) const {
    constexpr int reach = 3;
    if (pos.y() < 0 || pos.y() >= FixedRows() * kRowPitch)
        return -1;
    int x = 0;
    // The line after column col is at x - 1 once its pitch is added.
    auto near = [&](int col) { return std::abs(pos.x() - ((x += ColPitch(col)) - 1)) <= reach; };
    for (int col = 0; col < FixedCols() && col < ColCount(); ++col)
        if (near(col))
            return col;
    for (int col = LeftCol(); col < ColCount() && x <= pos.x() + reach; ++col)
        if (near(col))
            return col;
    return -1;
}

void TStringGrid::ShowCellTip(QPoint pos, QPoint globalPos) {
    const QPoint cell = CellAt(pos);
    const QString text = cell.x() < 0 ? QString() : CellDisplayText(Cells(cell.x(), cell.y()));
    const bool cut = text.contains(u'\n') || text.contains(u'\r') ||
                     QFontMetrics(font()).horizontalAdvance(text.left(kMeasuredChars)) >
                         ColWidth(cell.x()) - 2 * kTextMargin;
    if (text.isEmpty() || !cut) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(globalPos, TipText(text, screen()->availableGeometry().width() / 2), viewport(),
                       CellRect(cell.x(), cell.y()));
}

bool TStringGrid::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        ShowCellTip(help->pos(), help->globalPos());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent *event) {
    const int border = event->button() == Qt::LeftButton ? BorderAt(event->position().toPoint()) : -1;
    if (border < 0)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    FitColWidth(border);
}

void TStringGrid::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    if (const int border = BorderAt(event->position().toPoint()); border >= 0) {
        resizing_ = border;
        return;
    }
    const QPoint cell = CellAt(event->position().toPoint());
    // Header cells cannot be selected.
    if (cell.x() < FixedCols() || cell.y() < FixedRows())
        return;
    selecting_ = true;
    MoveCurrent(cell, event->modifiers() & Qt::ShiftModifier);
}

void TStringGrid::mouseMoveEvent(QMouseEvent *event) {
    if (resizing_ >= 0) {
        SetColWidth(resizing_, event->position().toPoint().x() - ColX(resizing_));
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        if (BorderAt(event->position().toPoint()) >= 0)
            viewport()->setCursor(Qt::SplitHCursor);
        else
            viewport()->unsetCursor();
    }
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
    resizing_ = -1;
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
