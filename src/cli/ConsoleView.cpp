#include "cli/ConsoleView.h"

#include "cli/Cli.h"
#include "cli/Console.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace velmor::cli {

namespace {

// What ends a wait for the device, as the waiting lines say.
constexpr std::string_view kStopKeys = "Ctrl+C";

} // namespace

ConsoleView::ConsoleView(Sheet start, std::string port, bool showProgress, bool sayWaits)
    : sheet(std::move(start)), port_(std::move(port)), progress_(showProgress), sayWaits_(sayWaits) {}

void ConsoleView::Opened() {
    position_ = 0;
    Draw();
}

void ConsoleView::WaitingForQuietLine() {
    Say(StillSendingStatus(port_, kStopKeys));
}

void ConsoleView::WaitingForDevice() {
    Say(SilentDeviceStatus(port_, kStopKeys));
}

// The bar shows that the transfer runs; a wait is said on a line of its own, above the bar.
void ConsoleView::Say(const std::string &text) {
    if (!sayWaits_)
        return;
    std::string line = text;
    line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    std::fprintf(stderr, "%s%s", shown_ ? ClearedLine().c_str() : "", MessageLine(line).c_str());
    if (shown_)
        Draw();
}

void ConsoleView::ColumnCount(int announced) {
    download_ = true;
    TakeColumnCount(sheet, announced);
}

void ConsoleView::CellsToGo(std::int64_t cells) {
    max_ = cells;
    maxKnown_ = true;
    Draw();
}

void ConsoleView::Cell(int col, int row, std::string_view text) {
    if (download_)
        sheet.SetCells(col, row, text);
    ++position_;
    Draw();
}

void ConsoleView::EndProgress() {
    if (!shown_)
        return;
    std::fputs(ClearedLine().c_str(), stderr);
    shown_ = false;
}

void ConsoleView::Draw() {
    if (!progress_)
        return;
    constexpr std::int64_t kWidth = 30;
    const auto filled = max_ > 0 ? kWidth * std::min(position_, max_) / max_ : 0;
    const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
    // Until the counts have come the total is unknown, and the bar says so.
    const std::string count = std::to_string(position_) + (maxKnown_ ? "/" + std::to_string(max_) : "");
    std::fprintf(stderr, "\r[%s] %s cells", bar.c_str(), count.c_str());
    shown_ = true;
}

} // namespace velmor::cli
