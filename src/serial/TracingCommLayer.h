#pragma once

#include "platform/FileHandle.h"
#include "serial/CommLayer.h"

#include <chrono>
#include <functional>
#include <string>

namespace velmor {

// Passes every call to another layer and appends what happened to a trace file, one line an
// event with a monotonic timestamp and the port it is about (two transfers may share the file):
// each open, line setting and close, each failure with the system's words, the line errors that
// the driver counts as they grow, and the bytes each
// way in hex beside their printable text, a burst of them on one line. Reads that bring nothing
// are left out, so a silent device does not fill the file; one line says when it has been
// silent for a while, and the close says why it came (done, cancelled, timed out, failed) when
// the port was told.
class TracingCommLayer final : public CommLayer {
public:
    // A trace that cannot be opened or written is reported once through onFailure (with the
    // system's words) and then left off; the calls themselves go on unchanged.
    TracingCommLayer(CommLayer &inner, const std::string &tracePath,
                     std::function<void(const std::string &reason)> onFailure);
    ~TracingCommLayer() override;
    TracingCommLayer(const TracingCommLayer &) = delete;
    TracingCommLayer &operator=(const TracingCommLayer &) = delete;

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

private:
    // Notes the event, or its failure with the system's reason; returns error.
    int Note(const std::string &event, int error);
    void Append(const std::string &line);
    void GiveUp(const std::string &what, int error);
    // Bytes that follow each other the same way within a byte gap go on one line, written once
    // the burst ends: at a pause, a turn of direction, a quiet read or any other event.
    void AddToBurst(const char *direction, const char *bytes, std::size_t n);
    void EndBurst();
    void NoteSilence(std::size_t received);
    void NoteLineErrors(const CommHandle &handle);

    using Clock = std::chrono::steady_clock;

    CommLayer &inner_;
    std::string port_;
    std::string burst_;
    const char *burstDirection_ = nullptr;
    std::string burstStart_;
    std::chrono::steady_clock::time_point burstLast_;
    std::string tracePath_;
    std::function<void(const std::string &)> onFailure_;
    FileHandle trace_;
    Clock::time_point lastHeard_ = Clock::now(); // the open, or the last byte received
    bool silenceNoted_ = false;
    LineErrorCounts lineErrors_; // as last noted
    std::string closeReason_;
};

} // namespace velmor
