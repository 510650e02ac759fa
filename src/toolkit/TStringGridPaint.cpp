#include "toolkit/TStringGrid.h"

#include "toolkit/CellText.h"

#include <QPainter>

namespace velmor {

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
        for (int c = 0, x = 0; c < ColCount(); x += ColPitch(c), ++c) {
            if (c == FixedCols())
                c = LeftCol();
            if (c >= ColCount() || x >= area.width())
                break;
            const int width = ColWidth(c);
            const QRect cell(x, y, width, kDefaultRowHeight);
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
            p.drawLine(x + width, y, x + width, y + kRowPitch - 1);
            p.drawLine(x, y + kDefaultRowHeight, x + width, y + kDefaultRowHeight);
            const std::string_view bytes = Cells(c, r);
            if (!bytes.empty()) {
                p.setPen(text);
                p.drawText(cell.adjusted(kTextMargin, 0, -kTextMargin, 0),
                           Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, CellDisplayText(bytes));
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

} // namespace velmor
