#include "cli/WaitingLayer.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sstream>

namespace velmor::cli {

namespace {

// udev makes the node first and gives it its group and mode a moment later: a port that has just
// appeared may refuse this user for that long.
constexpr std::chrono::seconds kSettleTime{3};

std::string SecondsText(std::chrono::duration<double> time) {
    std::ostringstream text;
    text << time.count();
    return text.str();
}

} // namespace

WaitEnd WaitForNextLook(WatchClock::duration look, WatchClock::time_point deadline,
                        const std::stop_token &stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    const auto now = WatchClock::now();
    const auto until = deadline - now < look ? deadline : now + look;
    never.wait_until(lock, stop, until, [] { return false; });
    if (stop.stop_requested())
        return WaitEnd::Stopped;
    return WatchClock::now() >= deadline ? WaitEnd::TimedOut : WaitEnd::Changed;
}

WaitingLayer::WaitingLayer(CommLayer &inner, Settings settings)
    : inner_(inner), settings_(std::move(settings)) {}

WaitingLayer::Wait WaitingLayer::WhatToWaitFor(int error, bool settling) const {
    if (!settings_.wait)
        return Wait::None;
    if (error == ENOENT || error == ENODEV || error == ENXIO)
        return Wait::Absent;
    if (error == EBUSY || error == EAGAIN || error == EWOULDBLOCK)
        return Wait::Held;
    if (settling && (error == EACCES || error == EPERM))
        return Wait::Settling;
    return Wait::None;
}

int WaitingLayer::Open(const std::string &path, CommHandle &handle) {
    path_ = settings_.name.empty() ? path : settings_.name;
    waitedFor_ = Wait::None;
    waitEnd_ = WaitEnd::Changed;
    heard_ = deviceGone_ = false;
    const auto deadline = settings_.limit
                              ? WatchClock::now() + std::chrono::ceil<WatchClock::duration>(*settings_.limit)
                              : WatchClock::time_point::max();
    WatchClock::time_point settledAt{};
    for (;;) {
        const int error = inner_.Open(path, handle);
        const Wait wait = error == 0 ? Wait::None : WhatToWaitFor(error, WatchClock::now() < settledAt);
        openFailed_ = error != 0;
        if (wait == Wait::None)
            return error;
        if (wait != waitedFor_ && wait != Wait::Settling && settings_.say)
            settings_.say(wait == Wait::Absent
                              ? "waiting for " + path_ + " to appear ..."
                              : "waiting for another program to let go of " + path_ + " ...");
        waitedFor_ = wait;
        waitEnd_ = wait == Wait::Absent ? WaitForPath(path, deadline, settings_.stop)
                                        : WaitForNextLook(kPortLook, deadline, settings_.stop);
        if (waitEnd_ != WaitEnd::Changed)
            return error;
        if (wait == Wait::Absent)
            settledAt = WatchClock::now() + kSettleTime;
    }
}

TransferOutcome WaitingLayer::Outcome(TransferOutcome outcome) const {
    if (outcome.kind != TransferOutcome::Failed || !openFailed_ || waitEnd_ == WaitEnd::Changed)
        return outcome;
    if (waitEnd_ == WaitEnd::Stopped)
        return {TransferOutcome::Cancelled, {}};
    const std::string limit = SecondsText(*settings_.limit);
    if (waitedFor_ == Wait::Absent)
        return {TransferOutcome::TimedOut, path_ + " did not appear within " + limit + " s"};
    if (waitedFor_ == Wait::Held)
        return {TransferOutcome::TimedOut, "another program still held " + path_ + " after " + limit + " s"};
    return {TransferOutcome::TimedOut, path_ + " still refused this user " + limit + " s after it appeared"};
}

int WaitingLayer::GetState(const CommHandle &handle, LineSettings &settings) {
    return inner_.GetState(handle, settings);
}

int WaitingLayer::SetState(const CommHandle &handle, const LineSettings &settings) {
    return inner_.SetState(handle, settings);
}

int WaitingLayer::SetQueueSizes(CommHandle &handle, QueueSizes sizes) {
    return inner_.SetQueueSizes(handle, sizes);
}

int WaitingLayer::SetTimeouts(CommHandle &handle, const CommTimeouts &timeouts) {
    return inner_.SetTimeouts(handle, timeouts);
}

CommTransfer WaitingLayer::Read(const CommHandle &handle, char *buffer, std::size_t n) {
    const CommTransfer read = inner_.Read(handle, buffer, n);
    heard_ = heard_ || read.count > 0;
    deviceGone_ = deviceGone_ || read.error != 0;
    return read;
}

CommTransfer WaitingLayer::Write(const CommHandle &handle, const char *bytes, std::size_t n) {
    return inner_.Write(handle, bytes, n);
}

int WaitingLayer::PurgeInput(const CommHandle &handle) {
    return inner_.PurgeInput(handle);
}

int WaitingLayer::GetLineErrors(const CommHandle &handle, LineErrorCounts &counts) {
    return inner_.GetLineErrors(handle, counts);
}

int WaitingLayer::Close(CommHandle &handle) {
    return inner_.Close(handle);
}

void WaitingLayer::Closing(const CommHandle &handle, CloseReason why) {
    inner_.Closing(handle, why);
}

} // namespace velmor::cli
