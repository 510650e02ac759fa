#pragma once

namespace velmor {

class TStringGrid;

// Shows TStringGrid to assistive technology (screen readers) as a table: the data cells as its
// cells, the header band as their row and column headers, the current cell as the focus.
void InstallGridAccessibility();
// Tell assistive technology what changed, when it listens: the counts, or the current cell.
void NotifyGridReset(TStringGrid &grid);
void NotifyCurrentCell(TStringGrid &grid);
// On the grid's focus-in: the current cell, once Qt has announced the grid itself.
void NotifyFocusIn(TStringGrid &grid);

} // namespace velmor
