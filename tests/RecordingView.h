#pragma once

#include "sheet/Sheet.h"
#include "transfer/Transfer.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

// An observer that records every event of a transfer as a line of text, and lays a download's
// counts and cells into a sheet of its own as the window does; cancel and halt are what Cancel
// and Ctrl+C (or closing the window) would request.
class RecordingView : public velmor::TransferObserver {
public:
    RecordingView() { velmor::LabelHeaders(sheet); }

    velmor::Sheet sheet;
    std::stop_source cancel;
    std::stop_source halt;
    // Called after each event is recorded, on the transfer's thread.
    std::function<void(const std::string &)> onEvent;

    velmor::TransferStop Stop() const { return {cancel.get_token(), halt.get_token()}; }
    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool Saw(const std::string &event) const {
        auto all = Events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }

    void Opened() override { Log("opened"); }
    void WaitingForQuietLine() override { Log("waiting for a quiet line"); }
    void WaitingForDevice() override { Log("waiting for the device"); }
    void Receiving() override { Log("receiving"); }
    void ColumnCount(int announced) override {
        download_ = true;
        velmor::TakeColumnCount(sheet, announced);
        Log("cols " + std::to_string(announced));
    }
    void RowCount(int announced) override {
        velmor::TakeRowCount(sheet, announced);
        Log("rows " + std::to_string(announced));
    }
    void CellsToGo(std::int64_t cells) override { Log("cells " + std::to_string(cells)); }
    void Cell(int c, int r, std::string_view text) override {
        if (download_)
            sheet.SetCells(c, r, text);
        Log("cell " + std::to_string(c) + "," + std::to_string(r) + "=" + std::string(text));
    }

private:
    void Log(const std::string &event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        if (onEvent)
            onEvent(event);
    }
    bool download_ = false; // an upload's cells are only recorded
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};
