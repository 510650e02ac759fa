#pragma once

#include "sheet/Sheet.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmor {

class TCommPort;

// The sheet travels as comma-ended items: column count, row count, then the cells row by row.
// The sending side's pauses are its only pacing; the device needs them between items.
inline constexpr std::chrono::milliseconds kColumnCountPause{30};
inline constexpr std::chrono::milliseconds kRowCountPause{1020};
inline constexpr std::chrono::milliseconds kCellPause{50};
inline constexpr std::size_t kItemBuffer = kMostFieldBytes + 1; // the original's, with its comma
inline constexpr std::size_t kDiscardBytes = 100;
// A device begins its sheet when the program has opened the port and sent nothing for this long,
// and begins a new one only this long after the end of what it was sending.
inline constexpr std::chrono::milliseconds kDeviceSendDelay{500};
// Counts beyond this would make the sheet and the progress bar unreasonably large.
inline constexpr int kMaxCount = 65535;

// The stream broke its own rules: a count that is not a number or is too large, an item too long.
// Thrown by StrToInt and the item reader; a transfer shows it as the device's fault.
class StreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user asked a transfer to stop while it waited. Not a failure: the item reader throws it
// out of its wait for the next byte, and the download catches it as a cancel.
class TransferCancelled : public std::runtime_error {
public:
    TransferCancelled() : std::runtime_error("transfer cancelled") {}
};

// An item's text as a message may quote it: quoted, on one line, every byte that a terminal or a
// message box could act on written as \xHH, and a long text cut, with its length.
std::string ShownItem(std::string_view text);

// Optional leading blanks, an optional sign and decimal digits within 32 bits; anything else
// throws StreamError.
int StrToInt(std::string_view text);

// The count when it is within kMaxCount, else StreamError. Zero and below are passed on.
int CheckedCount(int count);

// Either end of a serial line: the program's port or the simulated device's side.
class Line {
public:
    virtual ~Line() = default;
    virtual void Send(std::string_view bytes) = 0;
    // Up to n bytes, or fewer when the line's time-outs end the read; 0 when nothing came.
    virtual std::size_t Receive(char *buffer, std::size_t n) = 0;
};

class PortLine : public Line {
public:
    explicit PortLine(TCommPort &port) : port_(port) {}
    void Send(std::string_view bytes) override;
    std::size_t Receive(char *buffer, std::size_t n) override;

private:
    TCommPort &port_;
};

// Sends items: the text and its comma as two writes (an empty text writes nothing).
class ItemWriter {
public:
    explicit ItemWriter(Line &line) : line_(line) {}
    void SendItem(std::string_view text);
    void SendCount(int count) { SendItem(std::to_string(count)); }

private:
    Line &line_;
};

// Receives items from whatever each read of the line brings, up to kItemBuffer bytes at a time,
// so that a stream costs a read per burst rather than per byte. A read that brings nothing is
// repeated; between reads the cancel test is asked, so a silent device cannot hold a transfer for
// ever. Bytes read past the last item wanted stay in the reader.
class ItemReader {
public:
    explicit ItemReader(Line &line, std::function<bool()> cancelled = {})
        : line_(line), cancelled_(std::move(cancelled)) {}
    // The device starts its stream only after this read; whatever it brings is thrown away.
    // Returns how much that was. It reads the line itself, past the bytes the reader holds.
    std::size_t Discard();
    // The text before the comma, unchanged (CR and LF included). More than kMostFieldBytes
    // throws.
    std::string ReadItem();
    // A count item, converted and checked with StrToInt and CheckedCount.
    int ReadCount();

private:
    Line &line_;
    std::function<bool()> cancelled_;
    char buffer_[kItemBuffer];
    std::size_t next_ = 0; // the first byte not yet taken
    std::size_t end_ = 0;  // one past the last byte the reads brought
};

} // namespace velmor
