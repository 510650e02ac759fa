#pragma once

#include "sheet/Sheet.h"
#include "transfer/Transfer.h"

#include <cstdint>
#include <string>

namespace velmor::cli {

// What the command line shows of a transfer, on standard error: a bar of the cells on a terminal,
// and a wait for the device on a line of its own. A download's counts and cells go into sheet.
class ConsoleView : public TransferObserver {
public:
    // port: the port as the person named it, for the waits.
    ConsoleView(Sheet start, std::string port, bool showProgress, bool sayWaits);

    Sheet sheet;

    void Opened() override;
    void WaitingForQuietLine() override;
    void WaitingForDevice() override;
    void Receiving() override {}
    void ColumnCount(int announced) override;
    void RowCount(int announced) override { TakeRowCount(sheet, announced); }
    void CellsToGo(std::int64_t cells) override;
    void Cell(int col, int row, std::string_view text) override;
    // Takes the bar away, before the command says how the transfer ended.
    void EndProgress();

    std::int64_t Position() const { return position_; }
    bool Progress() const { return progress_; }

private:
    void Say(const std::string &text);
    void Draw();

    std::string port_;
    bool progress_;
    bool sayWaits_;
    bool shown_ = false;
    bool maxKnown_ = false;
    bool download_ = false; // an upload's cells are only counted
    std::int64_t position_ = 0;
    std::int64_t max_ = 0;
};

} // namespace velmor::cli
