#include "toolkit/AccessibleGrid.h"

#include "toolkit/CellText.h"
#include "toolkit/TStringGrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

namespace velmor {

namespace {

// A screen reader asks for a large selection cell by cell; past this many it gets the count only.
constexpr int kMaxListedCells = 1000;

class AccessibleCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    AccessibleCell(TStringGrid *grid, int col, int row) : grid_(grid), col_(col), row_(row) {}

    bool isValid() const override { return grid_ && col_ < grid_->ColCount() && row_ < grid_->RowCount(); }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(grid_); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        return CellDisplayText(grid_->Cells(col_, row_));
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect cell = grid_->CellRect(col_, row_);
        if (cell.isEmpty())
            return {};
        return QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override {
        if (isValid() && row_ < grid_->FixedRows())
            return QAccessible::ColumnHeader;
        if (isValid() && col_ < grid_->FixedCols())
            return QAccessible::RowHeader;
        return QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        if (!isValid())
            return state;
        state.invisible = grid_->CellRect(col_, row_).isEmpty();
        if (role() == QAccessible::Cell) {
            state.focusable = true;
            state.selectable = true;
            state.selected = isSelected();
            state.focused = grid_->hasFocus() && grid_->CurrentCell() == QPoint(col_, row_);
        }
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this)
                                                       : nullptr;
    }

    bool isSelected() const override {
        return isValid() && role() == QAccessible::Cell && grid_->Selection().contains(col_, row_);
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override;
    int columnIndex() const override { return grid_ ? col_ - grid_->FixedCols() : -1; }
    int rowIndex() const override { return grid_ ? row_ - grid_->FixedRows() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QPointer<TStringGrid> grid_;
    int col_;
    int row_;
};

// The grid as a table of its data cells, in the sheet's numbering less the header band.
class AccessibleGridTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit AccessibleGridTable(TStringGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~AccessibleGridTable() override { ForgetCells(); }

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override {
        return static_cast<int>(
            std::min<long long>(static_cast<long long>(rowCount()) * columnCount(), INT_MAX));
    }
    QAccessibleInterface *child(int index) const override {
        const int cols = columnCount();
        if (index < 0 || cols == 0 || index >= childCount())
            return nullptr;
        return cellAt(index / cols, index % cols);
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        auto *cell = child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
        if (!cell || cell->rowIndex() < 0 || cell->columnIndex() < 0)
            return -1;
        const long long index =
            static_cast<long long>(cell->rowIndex()) * columnCount() + cell->columnIndex();
        return index < childCount() ? static_cast<int>(index) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        const QPoint cell = Grid()->CellAt(Grid()->viewport()->mapFromGlobal(QPoint(x, y)));
        return cell.x() < 0 ? nullptr : Cell(cell.x(), cell.y());
    }
    QAccessibleInterface *focusChild() const override {
        if (!Grid()->hasFocus() || rowCount() == 0 || columnCount() == 0)
            return nullptr;
        return Cell(Grid()->CurrentCell().x(), Grid()->CurrentCell().y());
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        return Cell(Grid()->FixedCols() + column, Grid()->FixedRows() + row);
    }
    int columnCount() const override { return std::max(0, Grid()->ColCount() - Grid()->FixedCols()); }
    int rowCount() const override { return std::max(0, Grid()->RowCount() - Grid()->FixedRows()); }
    QString columnDescription(int column) const override {
        const int c = Grid()->FixedCols() + column;
        return Grid()->FixedRows() > 0 && column >= 0 ? CellDisplayText(Grid()->Cells(c, 0)) : QString();
    }
    QString rowDescription(int row) const override {
        const int r = Grid()->FixedRows() + row;
        return Grid()->FixedCols() > 0 && row >= 0 ? CellDisplayText(Grid()->Cells(0, r)) : QString();
    }

    int selectedCellCount() const override {
        if (rowCount() == 0 || columnCount() == 0)
            return 0;
        const QRect sel = Grid()->Selection();
        return static_cast<int>(
            std::min<long long>(static_cast<long long>(sel.width()) * sel.height(), INT_MAX));
    }
    QList<QAccessibleInterface *> selectedCells() const override {
        QList<QAccessibleInterface *> cells;
        if (rowCount() == 0 || columnCount() == 0)
            return cells;
        const QRect sel = Grid()->Selection();
        for (int r = sel.top(); r <= sel.bottom() && cells.size() < kMaxListedCells; ++r)
            for (int c = sel.left(); c <= sel.right() && cells.size() < kMaxListedCells; ++c)
                cells << Cell(c, r);
        return cells;
    }
    // Whole rows and columns are not selected as such; cells are.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    void modelChange(QAccessibleTableModelChangeEvent *) override { ForgetCells(); }

    // One interface per cell for as long as the counts stand, so that a reader can hold on to it.
    QAccessibleInterface *Cell(int col, int row) const {
        const auto key = std::make_pair(col, row);
        auto found = cells_.find(key);
        if (found != cells_.end())
            if (QAccessibleInterface *cell = QAccessible::accessibleInterface(found->second))
                return cell;
        auto *cell = new AccessibleCell(Grid(), col, row);
        cells_[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }

private:
    TStringGrid *Grid() const { return static_cast<TStringGrid *>(widget()); }
    void ForgetCells() {
        for (const auto &[key, id] : std::exchange(cells_, {}))
            QAccessible::deleteAccessibleInterface(id);
    }

    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

AccessibleGridTable *TableOf(TStringGrid &grid) {
    return static_cast<AccessibleGridTable *>(QAccessible::queryAccessibleInterface(&grid)->tableInterface());
}

QList<QAccessibleInterface *> AccessibleCell::columnHeaderCells() const {
    QList<QAccessibleInterface *> headers;
    if (role() == QAccessible::Cell)
        for (int r = 0; r < grid_->FixedRows(); ++r)
            headers << TableOf(*grid_)->Cell(col_, r);
    return headers;
}

QList<QAccessibleInterface *> AccessibleCell::rowHeaderCells() const {
    QList<QAccessibleInterface *> headers;
    if (role() == QAccessible::Cell)
        for (int c = 0; c < grid_->FixedCols(); ++c)
            headers << TableOf(*grid_)->Cell(c, row_);
    return headers;
}

QAccessibleInterface *GridFactory(const QString &, QObject *object) {
    // The grid has no meta-object of its own; the factory is asked with its base class's name.
    if (auto *grid = dynamic_cast<TStringGrid *>(object))
        return new AccessibleGridTable(grid);
    return nullptr;
}

} // namespace

void InstallGridAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(GridFactory);
        return true;
    }();
    (void)installed;
}

void NotifyGridReset(TStringGrid &grid) {
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(&grid, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
}

void NotifyCurrentCell(TStringGrid &grid) {
    if (!QAccessible::isActive() || !grid.hasFocus())
        return;
    if (QAccessibleInterface *cell = QAccessible::queryAccessibleInterface(&grid)->focusChild()) {
        QAccessibleEvent event(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void NotifyFocusIn(TStringGrid &grid) {
    if (!QAccessible::isActive())
        return;
    // Qt announces the focus of the grid as a whole after its focus-in handler has returned; a
    // cell announced from the handler would be overridden, and the reader left on the table.
    QMetaObject::invokeMethod(
        &grid, [&grid] { NotifyCurrentCell(grid); }, Qt::QueuedConnection);
}

} // namespace velmor
