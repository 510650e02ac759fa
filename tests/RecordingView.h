#pragma once

#include "sheet/Sheet.h"
#include "transfer/Transfer.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

// A window stand-in that records every action of a transfer as a line of text, on a sheet of its
// own; stop is what Cancel would request.
class RecordingView : public velmor::TransferView, public velmor::SheetAccess {
public:
    RecordingView() { velmor::LabelHeaders(sheet); }

    velmor::Sheet sheet;
    std::stop_source stop;
    std::string errorDetail;
    // Called after each action is recorded, on the transfer's thread.
    std::function<void(const std::string &)> onAction;

    std::stop_token Token() const { return stop.get_token(); }
    std::vector<std::string> Actions() const {
        std::lock_guard lock(mutex_);
        return actions_;
    }
    bool Saw(const std::string &action) const {
        auto all = Actions();
        return std::find(all.begin(), all.end(), action) != all.end();
    }

    void SetTransferButtons(bool on) override { Log(on ? "buttons on" : "buttons off"); }
    void SetCancelEnabled(bool on) override { Log(on ? "cancel on" : "cancel off"); }
    void SetStatus(const std::string &text) override { Log("status " + text); }
    void ShowActivity(const std::string &text) override { Log("activity " + text); }
    void ShowProgress(bool visible) override { Log(visible ? "show bar" : "hide bar"); }
    void SetProgressMax(std::int64_t m) override { Log("max " + std::to_string(m)); }
    void StepProgress() override { Log("step"); }
    void ShowError(const std::string &detail) override {
        errorDetail = detail;
        Log("error Check the serial port");
    }

    int ColCount() override { return sheet.ColCount(); }
    int RowCount() override { return sheet.RowCount(); }
    void SetColCount(int n) override {
        sheet.SetColCount(n);
        Log("cols " + std::to_string(n));
    }
    void SetRowCount(int n) override {
        sheet.SetRowCount(n);
        Log("rows " + std::to_string(n));
    }
    void SetCells(int c, int r, std::string_view text) override {
        sheet.SetCells(c, r, text);
        Log("cell " + std::to_string(c) + "," + std::to_string(r) + "=" + std::string(text));
    }
    velmor::Sheet Snapshot() override {
        Log("snapshot");
        return sheet;
    }

private:
    void Log(const std::string &action) {
        {
            std::lock_guard lock(mutex_);
            actions_.push_back(action);
        }
        if (onAction)
            onAction(action);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> actions_;
};
