#include "ModalScript.h"
#include "toolkit/TStringGrid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>

using velmor::TStringGrid;

namespace {

// The grid at its size in the main window.
struct Grid : TStringGrid {
    Grid() {
        resize(409, 329);
        show();
    }
    QPoint Centre(int c, int r) const { return CellRect(c, r).center(); }
    QColor PixelIn(int c, int r) {
        const QRect cell = CellRect(c, r);
        return viewport()->grab().toImage().pixelColor(cell.left() + cell.width() - 6, cell.top() + 3);
    }
};

void Drag(QWidget *viewport, QPoint from, QPoint to) {
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
}

} // namespace

TEST(TStringGrid, HeaderBandStaysInViewWhileScrolling) {
    Grid grid;
    grid.SetColCount(50);
    grid.SetRowCount(300);
    grid.SetTopRow(100);
    grid.SetLeftCol(20);
    EXPECT_EQ(grid.TopRow(), 100);
    EXPECT_EQ(grid.LeftCol(), 20);
    const struct {
        QPoint at;
        QPoint cell;
    } cases[] = {
        {{10, 10}, {0, 0}},    // the corner
        {{70, 10}, {20, 0}},   // the first column label in view
        {{10, 30}, {0, 100}},  // the first row label in view
        {{70, 30}, {20, 100}}, // the first data cell in view
        {{140, 60}, {21, 101}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(grid.CellAt(c.at), c.cell) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(grid.PixelIn(20, 0), grid.palette().color(QPalette::Button));
    EXPECT_EQ(grid.PixelIn(21, 101), grid.palette().color(QPalette::Base));
}

TEST(TStringGrid, ShrunkBandLeavesRowAndColumnZeroAsData) {
    Grid grid;
    grid.SetRowCount(0);
    grid.SetColCount(1);
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.FixedRows(), 0);
    EXPECT_EQ(grid.FixedCols(), 0);
    grid.SetRowCount(40);
    grid.SetColCount(30);
    EXPECT_EQ(grid.FixedRows(), 0) << "a band does not grow back";
    grid.SetCells(0, 0, "corner");
    grid.SetSelection({3, 3}, {3, 3});
    EXPECT_EQ(grid.CellAt({10, 10}), QPoint(0, 0));
    EXPECT_EQ(grid.PixelIn(0, 0), grid.palette().color(QPalette::Base)) << "row 0 is painted as data";
    EXPECT_EQ(grid.PixelIn(1, 0), grid.palette().color(QPalette::Base));

    grid.SetTopRow(10);
    grid.SetLeftCol(5);
    EXPECT_EQ(grid.CellAt({10, 10}), QPoint(5, 10)) << "row 0 scrolls away with the rest";
    EXPECT_TRUE(grid.CellRect(0, 0).isEmpty());

    Drag(grid.viewport(), grid.Centre(5, 10), grid.Centre(6, 11));
    grid.SetTopRow(0);
    grid.SetLeftCol(0);
    Drag(grid.viewport(), grid.Centre(0, 0), grid.Centre(0, 0));
    EXPECT_EQ(grid.Selection(), QRect(0, 0, 1, 1)) << "cell (0, 0) can be selected";
}

TEST(TStringGrid, MouseSelectsARectangleAndCtrlCCopiesIt) {
    Grid grid;
    const char *texts[2][3] = {{"a", "b", "c"}, {"caf\xC3\xA9", "caf\xE9", "\x80 5"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            grid.SetCells(c + 2, r + 3, texts[r][c]);
    grid.SetCells(5, 3, "outside");

    Drag(grid.viewport(), grid.Centre(4, 4), grid.Centre(2, 3));
    EXPECT_EQ(grid.Selection(), QRect(QPoint(2, 3), QPoint(4, 4)));
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    // UTF-8 shows as such; other bytes as Windows-1252.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("a\tb\tc\ncaf\u00e9\tcaf\u00e9\t\u20ac 5\n"));

    // Header cells do not take the selection; Shift moves its far corner, the anchor stays.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.Centre(3, 0));
    EXPECT_EQ(grid.Selection(), QRect(QPoint(2, 3), QPoint(4, 4)));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, grid.Centre(5, 5));
    EXPECT_EQ(grid.Selection(), QRect(QPoint(4, 4), QPoint(5, 5)));
}

TEST(TStringGrid, CtrlCCopiesOnlyThePartOfTheSelectionThatHoldsText) {
    Grid grid;
    // As large as a device may send: copying it cell by cell took minutes and gigabytes.
    grid.SetColCount(65536);
    grid.SetRowCount(65536);
    grid.SetCells(2, 3, "a");
    grid.SetCells(3, 5, "c");
    grid.SetCells(4, 5, "b");
    struct Case {
        const char *what;
        QPoint from, to;
        QString copied;
    };
    const Case cases[] = {
        {"the whole sheet", {1, 1}, {65535, 65535}, "\n\n\ta\n\n\t\tc\tb\n"},
        {"from the first text on", {2, 3}, {40000, 100}, "a\n\n\tc\tb\n"},
        {"a row ends after its last text", {2, 3}, {3, 5}, "a\n\n\tc\n"},
        {"empty cells only", {5, 1}, {65535, 65535}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QGuiApplication::clipboard()->setText("before");
        grid.SetSelection(c.from, c.to);
        QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
}

TEST(TStringGrid, CtrlCRefusesPlainlyWhatIsStillTooLargeAndKeepsTheClipboard) {
    Grid grid;
    grid.SetColCount(65536);
    grid.SetRowCount(65536);
    // Texts at the far edge: every row copied would carry 65534 tabs before its text.
    for (int r = 1; r <= 1000; ++r)
        grid.SetCells(65535, r, "z");
    QGuiApplication::clipboard()->setText("before");
    grid.SetSelection({1, 1}, {65535, 65535});
    ModalScript script({Press(QMessageBox::Ok)}, {});
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(script.Windows().size(), 1u);
    EXPECT_EQ(script.Windows()[0].text, "The selection holds too much to copy.");
    EXPECT_TRUE(script.InformativeTexts()[0].contains("63 MB") &&
                script.InformativeTexts()[0].contains("32 MB"))
        << script.InformativeTexts()[0].toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    // A narrower selection of the same rows is copied.
    grid.SetSelection({65535, 1}, {65535, 65535});
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("z\n").repeated(1000));
}

TEST(TStringGrid, CountsMoveScrollRangeAndSelection) {
    Grid grid;
    EXPECT_EQ(grid.verticalScrollBar()->maximum(), 0) << "the start sheet fits";
    EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0);
    grid.SetRowCount(1000);
    grid.SetColCount(100);
    EXPECT_GT(grid.verticalScrollBar()->maximum(), 980);
    EXPECT_LT(grid.verticalScrollBar()->maximum(), 999);
    grid.SetSelection({90, 900}, {95, 990});
    grid.SetTopRow(999);
    EXPECT_EQ(grid.TopRow(), 1 + grid.verticalScrollBar()->maximum()) << "the last row ends the view";
    EXPECT_FALSE(grid.CellRect(1, 999).isEmpty());

    // Cells far beyond the view cost nothing and overflow nothing.
    grid.SetColCount(INT_MAX);
    grid.SetCells(INT_MAX - 1, 1, "far");
    EXPECT_TRUE(grid.CellRect(INT_MAX - 1, 1).isEmpty());
    EXPECT_EQ(grid.Cells(INT_MAX - 1, 1), "far");

    grid.SetRowCount(5);
    grid.SetColCount(3);
    EXPECT_EQ(grid.TopRow(), 1);
    EXPECT_EQ(grid.Selection(), QRect(QPoint(2, 4), QPoint(2, 4))) << "the selection stays on the sheet";
}

TEST(TStringGrid, BatchHoldsTheGridBackUntilItEnds) {
    Grid grid;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    {
        TStringGrid::Batch batch(grid);
        grid.SetRowCount(1001);
        grid.SetColCount(1001);
        for (int r = 1; r <= 1000; ++r)
            for (int c = 1; c <= 1000; ++c)
                grid.SetCells(c, r, "cell");
        EXPECT_EQ(grid.verticalScrollBar()->maximum(), 0) << "nothing catches up inside the batch";
    }
    const auto loaded = Clock::now();
    EXPECT_GT(grid.verticalScrollBar()->maximum(), 980);
    grid.SetTopRow(1000);
    grid.SetLeftCol(1000);
    const QImage picture = grid.viewport()->grab().toImage();
    const auto painted = Clock::now();
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(grid.CellAt(grid.CellRect(1000, 1000).center()), QPoint(1000, 1000));
    // Generous bounds: a million cells in a few tenths of a second here, a paint in a millisecond.
    EXPECT_LT(loaded - start, std::chrono::seconds(20));
    EXPECT_LT(painted - loaded, std::chrono::seconds(2));
}

TEST(TStringGrid, ACellCutShortShowsItsWholeTextAsATip) {
    Grid grid;
    const std::string longText(99, 'B');
    grid.SetCells(1, 1, longText);
    grid.SetCells(2, 1, "short");
    const struct {
        int c, r;
        bool tip;
    } cases[] = {{1, 1, true}, {2, 1, false}, {3, 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.c);
        QToolTip::hideText();
        const QPoint at = grid.Centre(c.c, c.r);
        QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid.viewport(), &help);
        if (c.tip) {
            EXPECT_TRUE(QToolTip::isVisible());
            // In lines that fit the screen, broken where a line ends.
            EXPECT_TRUE(QString(QToolTip::text()).remove("<br>").contains(QString::fromStdString(longText)));
            EXPECT_TRUE(QToolTip::text().contains("<br>")) << "99 letters are wider than half the screen";
        } else {
            EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        }
    }
    QToolTip::hideText();
}

TEST(TStringGrid, AColumnIsWidenedByItsHeaderBorderAndFittedByADoubleClick) {
    Grid grid;
    grid.SetCells(1, 1, std::string(20, 'W'));
    const QRect first = grid.CellRect(1, 1), next = grid.CellRect(2, 1);
    EXPECT_EQ(first.width(), TStringGrid::kDefaultColWidth) << "the starting width";
    EXPECT_EQ(grid.CellRect(0, 1).width(), TStringGrid::kDefaultColWidth);

    // The border between A and B in the header row, dragged 30 px to the right.
    const QPoint border(first.right() + 1, grid.CellRect(1, 0).center().y());
    Drag(grid.viewport(), border, border + QPoint(30, 0));
    EXPECT_EQ(grid.ColWidth(1), TStringGrid::kDefaultColWidth + 30);
    EXPECT_EQ(grid.CellRect(2, 1).left(), next.left() + 30) << "the next column moves along";
    EXPECT_EQ(grid.CellAt(grid.CellRect(2, 1).center()), QPoint(2, 1));
    EXPECT_EQ(grid.Selection(), QRect(1, 1, 1, 1)) << "the drag selects nothing";

    // Not narrower than a sliver that can still be caught again.
    Drag(grid.viewport(), border + QPoint(30, 0), border - QPoint(200, 0));
    EXPECT_EQ(grid.ColWidth(1), TStringGrid::kMinColWidth);

    const QPoint narrowed(grid.CellRect(1, 0).right() + 1, border.y());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, narrowed);
    const int text = QFontMetrics(grid.font()).horizontalAdvance(QString(20, 'W'));
    EXPECT_GE(grid.ColWidth(1), text);
    EXPECT_LE(grid.ColWidth(1), text + 10);
    EXPECT_EQ(grid.Cells(1, 1), std::string(20, 'W')) << "read-only as before";

    // A data row's border is no handle: a press there selects its cell.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      QPoint(grid.CellRect(2, 2).right() + 1, grid.Centre(2, 2).y()));
    EXPECT_EQ(grid.ColWidth(2), TStringGrid::kDefaultColWidth);
}

TEST(TStringGrid, WideColumnsScrollToTheLastColumn) {
    Grid grid;
    grid.SetColCount(30);
    for (int c = 1; c < 30; ++c)
        grid.SetColWidth(c, 150);
    grid.SetLeftCol(29);
    EXPECT_FALSE(grid.CellRect(29, 1).isEmpty());
    EXPECT_EQ(grid.CellRect(29, 1).width(), 150);
    QTest::keyClick(&grid, Qt::Key_End);
    EXPECT_EQ(grid.CurrentCell(), QPoint(29, 1));
    EXPECT_FALSE(grid.CellRect(29, 1).isEmpty());
}
