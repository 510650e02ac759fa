#pragma once

#include "serial/CommLayer.h"

#include <chrono>
#include <string>
#include <thread>

// For tests: a layer under a port whose calls fail on request.
namespace velmor {

enum class Step { Open, GetState, SetState, SetQueueSizes, SetTimeouts, Read, Write, PurgeInput, Close };

// The system's layer, but the next calls of one step fail with a chosen errno value. A failing
// Close still lets go of the descriptor, as Linux does.
class FailingLayer final : public CommLayer {
public:
    void FailNext(Step step, int error, int times = 1) {
        step_ = step;
        error_ = error;
        times_ = times;
    }

    // Each open returns this long after the port is open: a slow start, as a trace on a slow disk
    // or a loaded machine make it.
    void DelayOpens(std::chrono::milliseconds delay) { openDelay_ = delay; }

    int Open(const std::string &path, CommHandle &handle) override {
        if (Fails(Step::Open))
            return error_;
        const int error = system_.Open(path, handle);
        std::this_thread::sleep_for(openDelay_);
        return error;
    }
    int GetState(const CommHandle &handle, LineSettings &settings) override {
        return Fails(Step::GetState) ? error_ : system_.GetState(handle, settings);
    }
    int SetState(const CommHandle &handle, const LineSettings &settings) override {
        return Fails(Step::SetState) ? error_ : system_.SetState(handle, settings);
    }
    int SetQueueSizes(CommHandle &handle, QueueSizes sizes) override {
        return Fails(Step::SetQueueSizes) ? error_ : system_.SetQueueSizes(handle, sizes);
    }
    int SetTimeouts(CommHandle &handle, const CommTimeouts &timeouts) override {
        return Fails(Step::SetTimeouts) ? error_ : system_.SetTimeouts(handle, timeouts);
    }
    CommTransfer Read(const CommHandle &handle, char *buffer, std::size_t n) override {
        return Fails(Step::Read) ? CommTransfer{0, error_} : system_.Read(handle, buffer, n);
    }
    CommTransfer Write(const CommHandle &handle, const char *bytes, std::size_t n) override {
        return Fails(Step::Write) ? CommTransfer{0, error_} : system_.Write(handle, bytes, n);
    }
    int PurgeInput(const CommHandle &handle) override {
        return Fails(Step::PurgeInput) ? error_ : system_.PurgeInput(handle);
    }
    int Close(CommHandle &handle) override {
        const int error = system_.Close(handle);
        return Fails(Step::Close) ? error_ : error;
    }

private:
    bool Fails(Step step) {
        if (step != step_ || times_ == 0)
            return false;
        --times_;
        return true;
    }

    CommLayer &system_ = SystemCommLayer();
    std::chrono::milliseconds openDelay_{0};
    Step step_ = Step::Open;
    int error_ = 0;
    int times_ = 0;
};

} // namespace velmor
