#include "serial/TracingCommLayer.h"

#include "platform/SystemFile.h"
#include "serial/DeviceLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

namespace velmor {

namespace {

std::string Timestamp() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(us / 1'000'000),
                  static_cast<long long>(us % 1'000'000));
    return text;
}

std::string LineText(const LineSettings &s) {
    static const char parity[] = "NOEMS";
    static const char *const stopBits[] = {"1", "1.5", "2"};
    return std::to_string(s.BaudRate) + " baud " + std::to_string(s.ByteSize) +
           (s.Parity < 5 ? parity[s.Parity] : '?') + (s.StopBits < 3 ? stopBits[s.StopBits] : "?") +
           (s.DtrOff ? " DTR off" : " DTR on");
}

// A line holds this many bytes at most, so that a long burst stays a file one can read.
constexpr std::size_t kBytesPerLine = 1024;

// "3 bytes: 35 2c 41  |5,A|", with every byte outside printable ASCII shown as a dot.
std::string BytesText(const char *bytes, std::size_t n) {
    std::string hex, text;
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        char two[4];
        std::snprintf(two, sizeof two, i ? " %02x" : "%02x", byte);
        hex += two;
        text += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
    }
    return std::to_string(n) + (n == 1 ? " byte: " : " bytes: ") + hex + "  |" + text + "|";
}

} // namespace

TracingCommLayer::TracingCommLayer(CommLayer &inner, const std::string &tracePath,
                                   std::function<void(const std::string &)> onFailure)
    : inner_(inner), tracePath_(tracePath), onFailure_(std::move(onFailure)) {
    trace_ = FileHandle(OpenTraceFile(tracePath));
    if (!trace_.IsOpen())
        GiveUp("cannot open", errno);
}

TracingCommLayer::~TracingCommLayer() {
    EndBurst();
}

int TracingCommLayer::Open(const std::string &path, CommHandle &handle) {
    EndBurst();
    port_ = path;
    lastHeard_ = Clock::now();
    silenceNoted_ = false;
    lineErrors_ = {};
    return Note("open", inner_.Open(path, handle));
}

int TracingCommLayer::GetState(const CommHandle &handle, LineSettings &settings) {
    const int error = inner_.GetState(handle, settings);
    return Note(error ? std::string("read line settings") : "line was " + LineText(settings), error);
}

int TracingCommLayer::SetState(const CommHandle &handle, const LineSettings &settings) {
    return Note("set line " + LineText(settings), inner_.SetState(handle, settings));
}

int TracingCommLayer::SetQueueSizes(CommHandle &handle, QueueSizes sizes) {
    return Note("set queues " + std::to_string(sizes.In) + " in, " + std::to_string(sizes.Out) + " out",
                inner_.SetQueueSizes(handle, sizes));
}

int TracingCommLayer::SetTimeouts(CommHandle &handle, const CommTimeouts &t) {
    return Note("set time-outs: " + std::to_string(t.ReadIntervalTimeout) + " ms between bytes read, " +
                    std::to_string(t.ReadTotalTimeoutConstant) + " ms + " +
                    std::to_string(t.ReadTotalTimeoutMultiplier) + " ms a byte read, " +
                    std::to_string(t.WriteTotalTimeoutConstant) + " ms + " +
                    std::to_string(t.WriteTotalTimeoutMultiplier) + " ms a byte written",
                inner_.SetTimeouts(handle, t));
}

CommTransfer TracingCommLayer::Read(const CommHandle &handle, char *buffer, std::size_t n) {
    const CommTransfer read = inner_.Read(handle, buffer, n);
    if (read.count > 0)
        AddToBurst("recv", buffer, read.count);
    else
        EndBurst(); // the line went quiet
    if (read.error)
        Note("recv", read.error);
    NoteSilence(read.count);
    NoteLineErrors(handle);
    return read;
}

// "line errors since the open: 2 framing, 0 overrun, 1 parity", each time the count grows.
void TracingCommLayer::NoteLineErrors(const CommHandle &handle) {
    LineErrorCounts now;
    if (!trace_.IsOpen() || inner_.GetLineErrors(handle, now) != 0 || now == lineErrors_)
        return;
    lineErrors_ = now;
    Note("line errors since the open: " + std::to_string(now.framing) + " framing, " +
             std::to_string(now.overrun) + " overrun, " + std::to_string(now.parity) + " parity",
         0);
}

int TracingCommLayer::GetLineErrors(const CommHandle &handle, LineErrorCounts &counts) {
    return inner_.GetLineErrors(handle, counts);
}

// Once a silence, when it has lasted long enough to be more than a pause of the stream.
void TracingCommLayer::NoteSilence(std::size_t received) {
    const auto now = Clock::now();
    if (received > 0) {
        lastHeard_ = now;
        silenceNoted_ = false;
    } else if (!silenceNoted_ && now - lastHeard_ >= kSilenceNotice) {
        silenceNoted_ = true;
        Note("nothing received for " + std::to_string(kSilenceNotice.count()) + " s", 0);
    }
}

CommTransfer TracingCommLayer::Write(const CommHandle &handle, const char *bytes, std::size_t n) {
    const CommTransfer written = inner_.Write(handle, bytes, n);
    if (written.count > 0)
        AddToBurst("send", bytes, written.count);
    if (written.error || written.count < n) {
        // "send of 7 bytes failed: Input/output error"; "send of the last 4 of 7 bytes timed out"
        const std::string what = written.count == 0
                                     ? "send of " + std::to_string(n) + (n == 1 ? " byte" : " bytes")
                                     : "send of the last " + std::to_string(n - written.count) + " of " +
                                           std::to_string(n) + " bytes";
        Note(written.error ? what : what + " timed out", written.error);
    }
    return written;
}

int TracingCommLayer::PurgeInput(const CommHandle &handle) {
    return Note("purge input", inner_.PurgeInput(handle));
}

void TracingCommLayer::Closing(const CommHandle &handle, CloseReason why) {
    static const char *const reasons[] = {"done", "cancelled", "timed out", "failed"};
    closeReason_ = std::string(" (") + reasons[static_cast<int>(why)] + ")";
    inner_.Closing(handle, why);
}

int TracingCommLayer::Close(CommHandle &handle) {
    const std::string event = "close" + std::exchange(closeReason_, {});
    return Note(event, inner_.Close(handle));
}

int TracingCommLayer::Note(const std::string &event, int error) {
    EndBurst();
    if (trace_.IsOpen()) {
        const std::string failure = error ? " failed: " + std::generic_category().message(error) : "";
        Append(Timestamp() + " " + port_ + " " + event + failure + "\n");
    }
    return error;
}

void TracingCommLayer::AddToBurst(const char *direction, const char *bytes, std::size_t n) {
    const auto now = std::chrono::steady_clock::now();
    if (burstDirection_ != direction || now - burstLast_ > kByteGapTimeout)
        EndBurst();
    for (std::size_t done = 0; done < n;) {
        if (burst_.empty()) {
            burstDirection_ = direction;
            burstStart_ = Timestamp();
        }
        const std::size_t take = std::min(n - done, kBytesPerLine - burst_.size());
        burst_.append(bytes + done, take);
        done += take;
        if (burst_.size() == kBytesPerLine)
            EndBurst();
    }
    burstDirection_ = direction;
    burstLast_ = now;
}

void TracingCommLayer::EndBurst() {
    if (burst_.empty())
        return;
    if (trace_.IsOpen())
        Append(burstStart_ + " " + port_ + " " + burstDirection_ + " " +
               BytesText(burst_.data(), burst_.size()) + "\n");
    burst_.clear();
}

void TracingCommLayer::Append(const std::string &line) {
    // One write a line, so that lines of transfers that share the file do not interleave.
    if (FileWrite(trace_.Get(), line.data(), line.size()) < 0)
        GiveUp("cannot write", errno);
}

void TracingCommLayer::GiveUp(const std::string &what, int error) {
    trace_.Close();
    if (onFailure_)
        onFailure_(what + " the trace " + tracePath_ + ": " + std::generic_category().message(error) +
                   "; the transfer goes on without it");
}

} // namespace velmor
