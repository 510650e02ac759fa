#include "sheet/Sheet.h"
#include "toolkit/TStringGrid.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using velmor::TStringGrid;

namespace {

// A grid in a window of its own, with the labels the main window gives it and a few cells.
struct LabelledGrid {
    LabelledGrid() {
        window.resize(409, 329);
        grid = new TStringGrid(&window);
        grid->resize(409, 329);
        {
            TStringGrid::Batch batch(*grid);
            velmor::LabelHeaders(batch.Sheet());
        }
        grid->SetCells(1, 1, "north");
        grid->SetCells(2, 1, "caf\xc3\xa9");
        grid->SetCells(1, 2, "south");
        window.show();
    }
    // Gives the grid the keyboard, as a click or a Tab would.
    bool Focus() {
        QApplication::setActiveWindow(&window);
        grid->setFocus();
        return QTest::qWaitFor([this] { return grid->hasFocus(); }, 2000);
    }
    QWidget window;
    TStringGrid *grid;
};

QString Text(QAccessibleInterface *cell) {
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("(none)");
}

} // namespace

TEST(GridAccessibility, IsATableOfItsCellsWithTheHeaderBandAsHeaders) {
    LabelledGrid g;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(g.grid);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->role(), QAccessible::Table);
    QAccessibleTableInterface *table = grid->tableInterface();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->rowCount(), 10);
    EXPECT_EQ(grid->childCount(), 50);
    EXPECT_EQ(table->columnDescription(1), "B");
    EXPECT_EQ(table->rowDescription(1), "2");

    const struct {
        int row, col;
        QString text, columnHeader, rowHeader;
    } cells[] = {
        {0, 0, "north", "A", "1"},
        {0, 1, "caf\u00e9", "B", "1"},
        {1, 0, "south", "A", "2"},
        {9, 4, "", "E", "10"},
    };
    for (const auto &c : cells) {
        SCOPED_TRACE(c.text.toStdString());
        QAccessibleInterface *cell = table->cellAt(c.row, c.col);
        ASSERT_TRUE(cell && cell->tableCellInterface());
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        EXPECT_EQ(Text(cell), c.text);
        EXPECT_EQ(cell->parent(), grid);
        EXPECT_EQ(grid->indexOfChild(cell), c.row * 5 + c.col);
        QAccessibleTableCellInterface *place = cell->tableCellInterface();
        EXPECT_EQ(place->rowIndex(), c.row);
        EXPECT_EQ(place->columnIndex(), c.col);
        ASSERT_EQ(place->columnHeaderCells().size(), 1);
        EXPECT_EQ(Text(place->columnHeaderCells()[0]), c.columnHeader);
        EXPECT_EQ(place->columnHeaderCells()[0]->role(), QAccessible::ColumnHeader);
        ASSERT_EQ(place->rowHeaderCells().size(), 1);
        EXPECT_EQ(Text(place->rowHeaderCells()[0]), c.rowHeader);
        EXPECT_EQ(table->cellAt(c.row, c.col), cell) << "one interface per cell";
    }
    EXPECT_EQ(table->cellAt(10, 0), nullptr);
    EXPECT_EQ(table->cellAt(0, 5), nullptr);

    // Once the band has shrunk away, row 0 and column 0 are data without headers.
    g.grid->SetColCount(1);
    g.grid->SetRowCount(1);
    EXPECT_EQ(table->columnCount(), 1);
    EXPECT_EQ(table->rowCount(), 1);
    QAccessibleInterface *corner = table->cellAt(0, 0);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->role(), QAccessible::Cell);
    EXPECT_TRUE(corner->tableCellInterface()->columnHeaderCells().isEmpty());
    EXPECT_TRUE(corner->tableCellInterface()->rowHeaderCells().isEmpty());
}

TEST(GridAccessibility, TheCurrentCellHasTheFocusAndFollowsTheKeys) {
    LabelledGrid g;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(g.grid);
    ASSERT_TRUE(g.Focus());
    ASSERT_TRUE(grid->focusChild());
    EXPECT_EQ(Text(grid->focusChild()), "north");
    EXPECT_TRUE(grid->focusChild()->state().focused);
    EXPECT_TRUE(grid->focusChild()->state().selected);

    QTest::keyClick(g.grid, Qt::Key_Right);
    EXPECT_EQ(Text(grid->focusChild()), "caf\u00e9");
    QTest::keyClick(g.grid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Text(grid->focusChild()), "");
    EXPECT_EQ(grid->tableInterface()->selectedCellCount(), 2);
    QStringList selected;
    for (QAccessibleInterface *cell : grid->tableInterface()->selectedCells())
        selected << Text(cell);
    EXPECT_EQ(selected, (QStringList{"caf\u00e9", ""}));
}

TEST(GridAccessibility, ShowsWhereTheKeyboardFocusIs) {
    LabelledGrid g;
    const QRect current = g.grid->CellRect(1, 1);
    const QImage before = g.grid->viewport()->grab().toImage().copy(current);
    ASSERT_TRUE(g.Focus());
    const QImage focused = g.grid->viewport()->grab().toImage().copy(current);
    EXPECT_NE(focused, before) << "the current cell looks the same with and without the focus";
    // The mark stands out from the selection's colour around it.
    const QColor edge = focused.pixelColor(0, current.height() / 2);
    const QColor inside = focused.pixelColor(current.width() / 2, 3);
    EXPECT_GT(std::abs(edge.lightness() - inside.lightness()), 60);
}
