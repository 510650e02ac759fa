#pragma once

#include "sheet/Sheet.h"
#include "transfer/Transfer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmor::cli {

// The window's actions, carried out on a plain sheet; progress goes to standard error as a bar.
// Ctrl+C, or a device silent for longer than the limit, asks the transfer to stop.
class ConsoleView : public TransferView {
public:
    using Seconds = std::chrono::duration<double>;

    ConsoleView(Sheet start, bool showProgress, std::optional<Seconds> silenceLimit = std::nullopt);

    Sheet sheet;

    void SetTransferButtons(bool) override {}
    void SetCancelEnabled(bool) override {}
    void SetStatus(const std::string &) override {}
    void ShowProgress(bool visible) override;
    void SetProgressPosition(std::int64_t position) override { position_ = position; }
    void SetProgressMax(std::int64_t max) override;
    void StepProgress() override;
    int ColCount() override { return sheet.ColCount(); }
    int RowCount() override { return sheet.RowCount(); }
    void SetColCount(int n) override;
    void SetRowCount(int n) override;
    std::string Cells(int c, int r) override { return std::string(sheet.Cells(c, r)); }
    void SetCells(int c, int r, std::string_view text) override;
    // The command reports the outcome itself, in one line.
    void ShowError(const std::string &) override {}
    bool Terminated() override;

    std::int64_t Position() const { return position_; }
    std::int64_t Max() const { return max_; }
    bool Progress() const { return progress_; }
    // Whether the transfer was stopped because the device stayed silent too long.
    bool TimedOut() const { return timedOut_; }

private:
    void Draw();
    void Heard() { lastHeard_ = std::chrono::steady_clock::now(); }

    bool progress_;
    std::optional<Seconds> silenceLimit_;
    std::chrono::steady_clock::time_point lastHeard_;
    bool timedOut_ = false;
    bool shown_ = false;
    bool maxKnown_ = false;
    std::int64_t position_ = 0;
    std::int64_t max_ = 0;
};

} // namespace velmor::cli
