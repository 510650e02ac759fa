#pragma once

#include "cli/PortWatch.h"
#include "serial/CommLayer.h"
#include "transfer/Transfer.h"

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace velmor::cli {

// Passes every call to another layer. With wait set, an open of a port that is not there, or that
// another program holds, waits until it may succeed (PortWatch.h) and is tried again, saying once
// what it waits for; a stop request or the limit ends the wait, and the open then fails as it
// failed last. It also tells a repeated download how each open and each sheet went.
class WaitingLayer final : public CommLayer {
public:
    struct Settings {
        bool wait = false;
        std::optional<std::chrono::duration<double>> limit;
        std::stop_token stop;
        std::function<void(const std::string &)> say; // a wait, in a sentence; empty says nothing
        std::string name; // the port as the person named it (ShownPortName); empty: its path
    };

    WaitingLayer(CommLayer &inner, Settings settings);

    int Open(const std::string &path, CommHandle &handle) override;
    int GetState(const CommHandle &handle, LineSettings &settings) override;
    int SetState(const CommHandle &handle, const LineSettings &settings) override;
    int SetQueueSizes(CommHandle &handle, QueueSizes sizes) override;
    int SetTimeouts(CommHandle &handle, const CommTimeouts &timeouts) override;
    CommTransfer Read(const CommHandle &handle, char *buffer, std::size_t n) override;
    CommTransfer Write(const CommHandle &handle, const char *bytes, std::size_t n) override;
    int PurgeInput(const CommHandle &handle) override;
    int GetLineErrors(const CommHandle &handle, LineErrorCounts &counts) override;
    int Close(CommHandle &handle) override;
    void Closing(const CommHandle &handle, CloseReason why) override;

    // Since the last open: whether it failed, whether a byte has come, whether a read found the
    // device gone.
    bool OpenFailed() const { return openFailed_; }
    bool Heard() const { return heard_; }
    bool DeviceGone() const { return deviceGone_; }
    // A transfer's outcome as the wait for its port makes it: a wait that a stop request ended is
    // Cancelled, one that ran past the limit TimedOut, saying what it waited for.
    TransferOutcome Outcome(TransferOutcome outcome) const;

private:
    enum class Wait { None, Absent, Held, Settling };
    Wait WhatToWaitFor(int error, bool settling) const;

    CommLayer &inner_;
    Settings settings_;
    std::string path_;
    Wait waitedFor_ = Wait::None;
    WaitEnd waitEnd_ = WaitEnd::Changed;
    bool openFailed_ = false;
    bool heard_ = false;
    bool deviceGone_ = false;
};

} // namespace velmor::cli
