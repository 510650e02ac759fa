#include "device/SimulatedDevice.h"

#include "platform/FileHandle.h"
#include "serial/DeviceLine.h"
#include "transfer/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace velmor {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program closed the port, or the device was stopped, in the middle of an exchange. Not a
// failure: it only unwinds a send back to the device's loop, and never leaves this file.
struct LineGone {};

int PollMs(Clock::duration d) {
    return static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(std::max(d, Clock::duration::zero())).count());
}

// The device's end of the line: the master side of the pty.
class MasterLine : public Line {
public:
    // programGone: the session's program has closed the port or another has opened it; superseded:
    // another has opened it, so that the bytes from then on are not this session's.
    MasterLine(int master, int wake, const std::atomic<bool> &stop, bool pace,
               std::function<bool()> programGone, std::function<bool()> superseded)
        : master_(master), wake_(wake), stop_(stop), pace_(pace), programGone_(std::move(programGone)),
          superseded_(std::move(superseded)), next_(Clock::now()) {}

    void Send(std::string_view bytes) override {
        for (char byte : bytes) {
            if (pace_) {
                next_ = std::max(next_, Clock::now());
                std::this_thread::sleep_until(next_);
                next_ += kByteTime;
            }
            WriteByte(byte);
        }
    }

    // Waits up to the port's total time-out for the first byte, then takes what comes until n
    // bytes or a gap. Bytes left after the program has closed the port are still its own; those
    // after another program has opened it are not.
    std::size_t Receive(char *buffer, std::size_t n) override {
        const auto deadline = Clock::now() + TransferTimeout(n);
        std::size_t got = 0;
        while (got < n && !Closed()) {
            const auto wait = got == 0 ? deadline - Clock::now() : Clock::duration(kByteGapTimeout);
            if (!ReadyFor(POLLIN, wait))
                break;
            ssize_t k = ::read(master_, buffer + got, n - got);
            if (k > 0) {
                got += static_cast<std::size_t>(k);
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                gone_ = true; // EIO: no slave holds the line and nothing is left in it
                break;
            }
        }
        if (got < n)
            buffer[got] = '\0';
        return got;
    }

    // Nothing more will come for this session.
    bool Closed() {
        gone_ = gone_ || superseded_();
        return gone_;
    }

private:
    // The device goes on sending after the program has closed the port, as a real one would,
    // until the line takes no more.
    void WriteByte(char byte) {
        for (;;) {
            if (stop_)
                throw LineGone{};
            ssize_t k = ::write(master_, &byte, 1);
            if (k == 1)
                return;
            if (k < 0 && errno != EAGAIN && errno != EINTR)
                throw LineGone{};
            if (!ReadyFor(POLLOUT, 100ms) && (stop_ || programGone_()))
                throw LineGone{};
        }
    }

    // True when the master is ready for events; false on time-out, on a hang-up without data,
    // or at Stop.
    bool ReadyFor(short events, Clock::duration wait) {
        pollfd fds[2] = {{master_, events, 0}, {wake_, POLLIN, 0}};
        int r = ::poll(fds, 2, PollMs(wait));
        if (r <= 0 || stop_ || (fds[1].revents & POLLIN))
            return false;
        if (fds[0].revents & events)
            return true;
        if ((fds[0].revents & POLLHUP) && events == POLLIN)
            gone_ = true;
        return false;
    }

    int master_;
    int wake_;
    const std::atomic<bool> &stop_;
    bool pace_;
    std::function<bool()> programGone_;
    std::function<bool()> superseded_;
    bool gone_ = false;
    Clock::time_point next_;
};

// A slave in its default cooked mode would echo and turn CR into LF before the program has
// opened it in raw mode.
void MakeSlaveRaw(const std::string &path) {
    // Closed again at once: the master shows POLLHUP only while no slave is open, and that is how
    // the device sees the program open and close the port.
    const FileHandle slave(::open(path.c_str(), O_RDWR | O_NOCTTY));
    if (!slave.IsOpen())
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    termios tio{};
    if (::tcgetattr(slave.Get(), &tio) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read the settings of " + path);
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave.Get(), TCSANOW, &tio) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make " + path + " raw");
}

} // namespace

SimulatedDevice::SimulatedDevice(Sheet sheet, DeviceOptions options)
    : options_(std::move(options)), sheet_(std::move(sheet)) {
    master_ = FileHandle(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master_.IsOpen() || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create a pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_.Get(), name, sizeof name) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot name the pseudo-terminal");
    path_ = name;
    MakeSlaveRaw(path_);
    wake_ = FileHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.IsOpen())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    // The master has no event for a slave being opened; inotify on the slave's node has, in
    // order, so even a close quickly followed by a new open is seen. Who still holds the slave
    // after a close is the master's to say (see Watch).
    watch_ = FileHandle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch_.IsOpen() || ::inotify_add_watch(watch_.Get(), path_.c_str(), IN_OPEN | IN_CLOSE) < 0)
        throw std::system_error(errno, std::generic_category(), "cannot watch " + path_);
    thread_ = std::thread([this] { Run(); });
}

SimulatedDevice::~SimulatedDevice() {
    Stop();
}

void SimulatedDevice::Stop() {
    stop_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.Get(), &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
}

Sheet SimulatedDevice::HeldSheet() const {
    std::lock_guard lock(mutex_);
    return sheet_;
}

std::vector<SimulatedDevice::Item> SimulatedDevice::LastUpload() const {
    std::lock_guard lock(mutex_);
    return lastUpload_;
}

int SimulatedDevice::Exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

bool SimulatedDevice::WaitForExchanges(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return exchanges_ >= n; });
}

void SimulatedDevice::Finish() {
    {
        std::lock_guard lock(mutex_);
        ++exchanges_;
    }
    changed_.notify_all();
}

// inotify merges an event into the one before it when both are alike and unread: two programs
// closing the port give one close, so counting events cannot tell whether a close was the last.
// The master can: it shows POLLHUP exactly while no descriptor of the slave is open. The events
// keep what one look at the master would miss: that the port was opened at all (the program may
// have come and gone, leaving an upload), and that it was closed and opened again before the
// device looked. A close then an open read together is taken for a new session; only two programs
// turned away in turn, both unread while the device looked away, would make that wrong.
void SimulatedDevice::Watch() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(watch_.Get(), buffer, sizeof buffer)) > 0) {
        for (char *p = buffer; p < buffer + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            if (event->mask & IN_OPEN) {
                if (closeUnpaired_ && begun_ > ended_)
                    ended_ = begun_;
                if (begun_ == ended_)
                    ++begun_;
                closeUnpaired_ = false;
            } else if (event->mask & IN_CLOSE) {
                closeUnpaired_ = true;
            }
            p += sizeof(inotify_event) + event->len;
        }
    }
    const bool held = SlaveHeld();
    if (held && begun_ == ended_)
        ++begun_;
    else if (!held && begun_ > ended_)
        ended_ = begun_;
    if (held)
        heldSeen_ = begun_;
}

bool SimulatedDevice::SlaveHeld() const {
    pollfd fd{master_.Get(), 0, 0};
    return ::poll(&fd, 1, 0) >= 0 && !(fd.revents & POLLHUP);
}

bool SimulatedDevice::BytesWaiting() const {
    pollfd fd{master_.Get(), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

bool SimulatedDevice::ProgramGone(int session) {
    Watch();
    return ended_ >= session || begun_ > session;
}

bool SimulatedDevice::Superseded(int session) {
    Watch();
    return begun_ > session;
}

SimulatedDevice::Wake SimulatedDevice::NextWake(int session, Clock::duration timeout) {
    const bool forever = timeout == Clock::duration::max();
    // now() + max() would overflow.
    const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
    for (;;) {
        if (stop_ || gone_)
            return Wake::Stop;
        Watch();
        if (session == 0 && begun_ > lastSession_)
            return Wake::Opened;
        if (session > 0 && begun_ > session)
            return Wake::Closed;
        // An upload may have come whole while the device looked away, its program already gone.
        if (session > 0 && BytesWaiting())
            return Wake::Bytes;
        if (session > 0 && ended_ >= session)
            return Wake::Closed;
        // The master is watched only while a program holds the slave: else it always reports
        // POLLHUP.
        pollfd fds[3] = {{watch_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}, {master_.Get(), POLLIN, 0}};
        const int n = session > 0 ? 3 : 2;
        if (::poll(fds, n, forever ? -1 : PollMs(deadline - Clock::now())) == 0)
            return Wake::Timeout;
    }
}

void SimulatedDevice::Run() {
    while (NextWake(0, Clock::duration::max()) == Wake::Opened) {
        const int session = ++lastSession_;
        switch (NextWake(session, kDeviceSendDelay)) {
        case Wake::Bytes:
            ReceiveSheet(session);
            Finish();
            break;
        case Wake::Timeout:
            SendSheet(session);
            Finish();
            break;
        default:
            break;
        }
        // Bytes after an exchange, while the port stays open, are a new upload.
        while (NextWake(session, Clock::duration::max()) == Wake::Bytes) {
            ReceiveSheet(session);
            Finish();
        }
        if (!stop_ && !gone_ && begun_ == session && heldSeen_ >= session)
            ClearExclusiveUse();
    }
}

// A program killed while it held the port leaves the slave in exclusive use, and every later
// open but root's is then refused as busy. Only a descriptor of the slave can clear that; when the
// device may not open one either, it says so.
void SimulatedDevice::ClearExclusiveUse() {
    const FileHandle slave(::ioctl(master_.Get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (slave.IsOpen())
        ::ioctl(slave.Get(), TIOCNXCL);
    else if (errno == EBUSY)
        Report("a program left " + path_ + " in exclusive use without closing it, and only root can free it");
}

void SimulatedDevice::Report(const std::string &problem) const {
    if (options_.onProblem)
        options_.onProblem(problem);
}

void SimulatedDevice::SendSheet(int session) {
    if (options_.fault == DeviceFault::Silence)
        return;
    MasterLine line(
        master_.Get(), wake_.Get(), stop_, options_.pace, [this, session] { return ProgramGone(session); },
        [this, session] { return Superseded(session); });
    ItemWriter writer(line);
    Sheet sheet = HeldSheet();
    if (options_.numberSheets) {
        sheet.SetColCount(std::max(sheet.ColCount(), 2));
        sheet.SetRowCount(std::max(sheet.RowCount(), 2));
        sheet.SetCells(1, 1, std::to_string(++sheetsSent_));
    }
    int items = 0;
    auto send = [&](std::string_view text) {
        if (options_.fault == DeviceFault::HangUp && items == options_.hangUpAfter) {
            // A pty throws away what is unread when it hangs up; let the program take it first.
            std::this_thread::sleep_for(100ms);
            master_.Close();
            gone_ = true;
            throw LineGone{};
        }
        Watch(); // keeps the events read, so that few wait to be merged
        writer.SendItem(text);
        ++items;
    };
    try {
        switch (options_.fault) {
        case DeviceFault::Garbage:
            line.Send(std::string(200, '\x7f') + "#garbage#");
            return;
        default:
            break;
        }
        send(std::to_string(sheet.ColCount() - 1));
        const std::string rows = std::to_string(sheet.RowCount() - 1);
        send(options_.fault == DeviceFault::NonIntegerCount ? rows + "x" : rows);
        bool first = true;
        for (int row = 1; row < sheet.RowCount(); ++row)
            for (int col = 1; col < sheet.ColCount(); ++col) {
                if (first && options_.fault == DeviceFault::LongItem)
                    send(std::string(150, 'L'));
                else
                    send(sheet.Cells(col, row));
                first = false;
            }
    } catch (const LineGone &) {
    }
}

void SimulatedDevice::ReceiveSheet(int session) {
    MasterLine line(
        master_.Get(), wake_.Get(), stop_, false, [this, session] { return ProgramGone(session); },
        [this, session] { return Superseded(session); });
    ItemReader reader(line, [&] { return stop_ || line.Closed(); });
    std::vector<Item> items;
    auto keep = [&](std::string text) {
        items.push_back({std::move(text), Clock::now()});
        return items.back().text;
    };
    auto count = [&](const char *what) {
        const int n = StrToInt(keep(reader.ReadItem()));
        if (n > kMaxCount)
            throw StreamError("it announced " + std::to_string(n) + " " + what + ", more than " +
                              std::to_string(kMaxCount));
        return n;
    };
    int cols = 0, rows = 0;
    try {
        cols = count("columns");
        rows = count("rows");
        Sheet sheet;
        sheet.SetColCount(cols + 1);
        sheet.SetRowCount(rows + 1);
        for (int row = 1; row < sheet.RowCount(); ++row)
            for (int col = 1; col < sheet.ColCount(); ++col)
                sheet.SetCells(col, row, keep(reader.ReadItem()));
        if (options_.onUpload)
            options_.onUpload(sheet);
        std::lock_guard lock(mutex_);
        sheet_ = std::move(sheet);
    } catch (const TransferCancelled &) {
        if (!stop_)
            Report(items.size() < 2
                       ? "an upload broke off before its counts; the held sheet stays"
                       : "an upload broke off after " + std::to_string(items.size() - 2) + " of " +
                             std::to_string(1LL * std::max(cols, 0) * std::max(rows, 0)) +
                             " cells; the held sheet stays");
    } catch (const std::exception &e) {
        DiscardRest(session);
        Report(std::string("a malformed upload was dropped: ") + e.what());
    }
    std::lock_guard lock(mutex_);
    lastUpload_ = std::move(items);
}

// What follows a malformed item is no sheet. It is thrown away until the program closes the port
// or the line has been quiet for longer than any pause inside a stream, and never once another
// program has opened the port.
void SimulatedDevice::DiscardRest(int session) {
    char buffer[256];
    while (NextWake(session, 2 * kRowCountPause) == Wake::Bytes)
        if (::read(master_.Get(), buffer, sizeof buffer) <= 0)
            break;
}

} // namespace velmor
