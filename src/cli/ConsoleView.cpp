#include "cli/ConsoleView.h"

#include "cli/Cli.h"

#include <algorithm>
#include <cstdio>

namespace velmor::cli {

ConsoleView::ConsoleView(Sheet start, bool showProgress, std::optional<Seconds> silenceLimit)
    : sheet(std::move(start)), progress_(showProgress), silenceLimit_(silenceLimit) {
    Heard();
}

void ConsoleView::ShowProgress(bool visible) {
    if (visible) {
        Draw();
    } else if (shown_) {
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
}

void ConsoleView::SetProgressMax(std::int64_t max) {
    max_ = max;
    maxKnown_ = true;
    Draw();
}

void ConsoleView::StepProgress() {
    ++position_;
    Draw();
}

// What the device sends lands here, so these mark the last time it was heard.
void ConsoleView::SetColCount(int n) {
    Heard();
    sheet.SetColCount(n);
}

void ConsoleView::SetRowCount(int n) {
    Heard();
    sheet.SetRowCount(n);
}

void ConsoleView::SetCells(int c, int r, std::string_view text) {
    Heard();
    sheet.SetCells(c, r, text);
}

bool ConsoleView::Terminated() {
    if (Interrupted())
        return true;
    if (silenceLimit_ && std::chrono::steady_clock::now() - lastHeard_ > *silenceLimit_)
        timedOut_ = true;
    return timedOut_;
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
