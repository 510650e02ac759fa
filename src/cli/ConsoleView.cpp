#include "cli/ConsoleView.h"

#include "cli/Console.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace velmor::cli {

ConsoleView::ConsoleView(Sheet start, bool showProgress, bool sayWaits)
    : sheet(std::move(start)), progress_(showProgress), sayWaits_(sayWaits) {}

// The bar shows that the download runs; a wait is said on a line of its own, above the bar.
void ConsoleView::ShowActivity(const std::string &text) {
    if (!sayWaits_ || text.empty() || text == kDownloadingStatus)
        return;
    std::string line = text;
    line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    std::fprintf(stderr, "%svelmor: %s\n", shown_ ? ClearedLine().c_str() : "", line.c_str());
    if (shown_)
        Draw();
}

void ConsoleView::ShowProgress(bool visible) {
    if (visible) {
        position_ = 0;
        Draw();
    } else if (shown_) {
        std::fputs(ClearedLine().c_str(), stderr);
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
