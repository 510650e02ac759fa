#pragma once

#include "sheet/Sheet.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QString>

#include <map>
#include <string_view>

namespace velmor {

// A read-only grid over a sheet, painted cell by cell: only the cells in view cost anything,
// so a sheet of a million cells scrolls as fast as a small one. The header band is the sheet's
// own first FixedRows rows and FixedCols columns, painted with a header look and kept in view
// while the rest scrolls a whole cell at a time; once a band has shrunk away, row 0 or column 0
// is ordinary data. A rectangle of cells can be selected with the mouse or the arrow keys and
// copied with Ctrl+C as tab-separated text. A column is widened or narrowed by dragging its
// border in the header row, and fitted to its text by a double-click there; a cell cut short
// shows its whole text as a tool tip.
class TStringGrid : public QAbstractScrollArea {
public:
    static constexpr int kDefaultColWidth = 64;
    static constexpr int kDefaultRowHeight = 24;
    static constexpr int kGridLineWidth = 1;
    static constexpr int kMinColWidth = 8;

    explicit TStringGrid(QWidget *parent = nullptr);

    const velmor::Sheet &Sheet() const { return sheet_; }
    std::string_view Cells(int c, int r) const { return sheet_.Cells(c, r); }
    int ColCount() const { return sheet_.ColCount(); }
    int RowCount() const { return sheet_.RowCount(); }
    int FixedCols() const { return sheet_.FixedCols(); }
    int FixedRows() const { return sheet_.FixedRows(); }

    // Each change shows with the next paint; use a Batch for many.
    void SetCells(int c, int r, std::string_view text);
    void SetColCount(int n);
    void SetRowCount(int n);

    // Holds the grid back while many cells change, as in a load, which may then write into the
    // sheet directly: scroll bars, selection and picture catch up once, when the outermost
    // batch ends.
    class Batch {
    public:
        explicit Batch(TStringGrid &grid) : grid_(grid) { ++grid_.batchDepth_; }
        ~Batch() {
            if (--grid_.batchDepth_ == 0)
                grid_.Refresh();
        }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
        velmor::Sheet &Sheet() { return grid_.sheet_; }

    private:
        TStringGrid &grid_;
    };

    int ColWidth(int c) const;
    // At least kMinColWidth.
    void SetColWidth(int c, int width);
    // As wide as the widest text of the column in the header band and in view.
    void FitColWidth(int c);

    // The first scrolled row and column in view.
    int TopRow() const;
    int LeftCol() const;
    void SetTopRow(int r);
    void SetLeftCol(int c);
    // The cell under a point of the viewport, or (-1, -1) where there is none.
    QPoint CellAt(QPoint pos) const;
    // Where a cell is painted in the viewport; empty when it is out of view.
    QRect CellRect(int c, int r) const;

    // Columns along x, rows along y, in the sheet's numbering.
    QRect Selection() const;
    // The cell the keyboard moves from, one corner of the selection.
    QPoint CurrentCell() const { return current_; }
    void SetSelection(QPoint anchor, QPoint current);
    // Cells separated by tabs, each row ended by a line end. Empty cells at the end of a row,
    // and rows without text at the end of the selection, are left out.
    QString SelectionText() const;
    // Refuses with a message a text too large for the clipboard.
    void CopyToClipboard() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    static constexpr int kRowPitch = kDefaultRowHeight + kGridLineWidth;
    static constexpr int kFocusFrameWidth = 2;
    static constexpr int kTextMargin = 2;
    // Text beyond this length is not measured: no view shows that much.
    static constexpr int kMeasuredChars = 4096;

    static void DrawFocusFrame(QPainter &p, const QRect &cell, const QPalette &pal);

    void Refresh();
    void UpdateScrollBars();
    void ClampSelection();
    int FittingCols() const;
    int FittingRows() const;
    int LastPageCols() const;
    // The column or row under a viewport coordinate; with clamp, the nearest scrolled one.
    int ColAt(int x, bool clamp) const;
    int RowAt(int y, bool clamp) const;
    int ColX(int c) const;
    int ColPitch(int c) const { return ColWidth(c) + kGridLineWidth; }
    int FixedWidth() const;
    // The column whose right border is within reach of a point in the header row, or -1.
    int BorderAt(QPoint pos) const;
    void ShowCellTip(QPoint pos, QPoint globalPos);
    int RowY(int r) const;
    void MoveCurrent(QPoint to, bool extend);
    void ScrollIntoView(QPoint cell);

    velmor::Sheet sheet_;
    int batchDepth_ = 0;
    QPoint anchor_{1, 1};
    QPoint current_{1, 1};
    bool selecting_ = false;
    int resizing_ = -1;            // the column whose border is being dragged
    std::map<int, int> colWidths_; // the columns whose width a person changed
};

} // namespace velmor
