#pragma once

#include "sheet/Sheet.h"
#include "transfer/Transfer.h"

#include <cstdint>
#include <string>

namespace velmor::cli {

// The window's actions, carried out on a plain sheet; progress goes to standard error as a bar,
// and so does a wait for the device, as a line of its own.
class ConsoleView : public TransferView, public SheetAccess {
public:
    ConsoleView(Sheet start, bool showProgress, bool sayWaits);

    Sheet sheet;

    void SetTransferButtons(bool) override {}
    void SetCancelEnabled(bool) override {}
    void SetStatus(const std::string &) override {}
    void ShowActivity(const std::string &text) override;
    void ShowProgress(bool visible) override;
    void SetProgressMax(std::int64_t max) override;
    void StepProgress() override;
    // The command reports the outcome itself, in one line.
    void ShowError(const std::string &) override {}

    int ColCount() override { return sheet.ColCount(); }
    int RowCount() override { return sheet.RowCount(); }
    void SetColCount(int n) override { sheet.SetColCount(n); }
    void SetRowCount(int n) override { sheet.SetRowCount(n); }
    void SetCells(int c, int r, std::string_view text) override { sheet.SetCells(c, r, text); }
    Sheet Snapshot() override { return sheet; }

    std::int64_t Position() const { return position_; }
    std::int64_t Max() const { return max_; }
    bool Progress() const { return progress_; }

private:
    void Draw();

    bool progress_;
    bool sayWaits_;
    bool shown_ = false;
    bool maxKnown_ = false;
    std::int64_t position_ = 0;
    std::int64_t max_ = 0;
};

} // namespace velmor::cli
