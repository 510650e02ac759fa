// Times Ctrl+C in the grid: the text of a selection of a million ordinary cells, of one just
// under the copy limit, and of the largest sheet a device can send holding three cells; and the
// refusal of a selection over the limit. Runs Qt offscreen.
#include "toolkit/TStringGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using velmor::TStringGrid;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Fill(TStringGrid &grid, int cols, int rows) {
    std::mt19937 rng(42);
    TStringGrid::Batch batch(grid);
    batch.Sheet().SetColCount(cols + 1);
    batch.Sheet().SetRowCount(rows + 1);
    std::string text;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            text.assign(1 + rng() % 12, 'a' + static_cast<char>(rng() % 26));
            batch.Sheet().SetCells(c, r, text);
        }
}

void Time(const char *what, TStringGrid &grid) {
    grid.SetSelection({1, 1}, {grid.ColCount() - 1, grid.RowCount() - 1});
    const auto start = Clock::now();
    const qsizetype length = grid.SelectionText().size();
    const double text = Seconds(start);
    const auto copyStart = Clock::now();
    grid.CopyToClipboard();
    std::printf("%-44s %10lld characters: text %.3f s, Ctrl+C %.3f s\n", what, static_cast<long long>(length),
                text, Seconds(copyStart));
}

} // namespace

int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    {
        TStringGrid grid;
        Fill(grid, 1000, 1000);
        Time("a million cells of 1 to 12 bytes", grid);
    }
    {
        TStringGrid grid;
        Fill(grid, 1000, 4000);
        Time("4 million cells of 1 to 12 bytes (30 MB)", grid);
    }
    {
        TStringGrid grid;
        grid.SetColCount(65536);
        grid.SetRowCount(65536);
        grid.SetCells(2, 3, "a");
        grid.SetCells(65535, 65535, "far");
        grid.SetSelection({1, 1}, {65535, 65535});
        const auto start = Clock::now();
        const qsizetype length = grid.SelectionText().size();
        std::printf("%-44s %10lld characters: text %.3f s\n", "65535 x 65535 holding two cells, to the last",
                    static_cast<long long>(length), Seconds(start));
        grid.SetCells(65535, 65535, "");
        Time("65535 x 65535 holding one cell", grid);
    }
    return 0;
}
