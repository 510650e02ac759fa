#include "platform/FileHandle.h"
#include "serial/CommLayer.h"
#include "serial/TracingCommLayer.h"

#include "serial/PortDiscovery.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace velmor {

struct SavedLine {
    termios line;
    // The driver's error counters at the open; none from a line that keeps none (a
    // pseudo-terminal, a USB adapter whose driver does not count).
    std::optional<serial_icounter_struct> counters;
};

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The system's codes for kLineSpeeds, in the same order.
constexpr std::array<speed_t, kLineSpeeds.size()> kSpeedCodes{
    B50,     B75,     B110,     B134,     B150,     B200,     B300,     B600,     B1200,    B1800,
    B2400,   B4800,   B9600,    B19200,   B38400,   B57600,   B115200,  B230400,  B460800,  B500000,
    B576000, B921600, B1000000, B1152000, B1500000, B2000000, B2500000, B3000000, B3500000, B4000000,
};

// SpeedFor and FramingFor take only settings that CanBeAsked.
speed_t SpeedFor(std::uint32_t baud) {
    return kSpeedCodes[std::find(kLineSpeeds.begin(), kLineSpeeds.end(), baud) - kLineSpeeds.begin()];
}

// 0 for a speed that is not on the list.
std::uint32_t BaudFor(speed_t speed) {
    auto it = std::find(kSpeedCodes.begin(), kSpeedCodes.end(), speed);
    return it == kSpeedCodes.end() ? 0 : kLineSpeeds[it - kSpeedCodes.begin()];
}

constexpr tcflag_t kFramingFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

tcflag_t FramingFor(const LineSettings &settings) {
    constexpr std::array<tcflag_t, 4> sizes{CS5, CS6, CS7, CS8};
    constexpr std::array<tcflag_t, 5> parities{0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                               PARENB | CMSPAR};
    return sizes[settings.ByteSize - 5] | parities[settings.Parity] |
           (settings.StopBits == kTwoStopBits ? CSTOPB : 0);
}

// Speed and framing as the system has them; DTR is not in them.
void ReadLine(const termios &t, LineSettings &settings) {
    settings.BaudRate = BaudFor(::cfgetospeed(&t));
    constexpr std::array<std::pair<tcflag_t, std::uint8_t>, 4> sizes{
        {{CS5, 5}, {CS6, 6}, {CS7, 7}, {CS8, 8}}};
    for (auto [flag, bits] : sizes)
        if ((t.c_cflag & CSIZE) == flag)
            settings.ByteSize = bits;
    if (!(t.c_cflag & PARENB))
        settings.Parity = kNoParity;
    else if (t.c_cflag & CMSPAR)
        settings.Parity = t.c_cflag & PARODD ? kMarkParity : kSpaceParity;
    else
        settings.Parity = t.c_cflag & PARODD ? kOddParity : kEvenParity;
    settings.StopBits = t.c_cflag & CSTOPB ? kTwoStopBits : kOneStopBit;
}

// Raw: no byte is added, dropped or changed on the way in or out, and no character has a meaning
// of its own (no signals, no line editing). No flow control of either kind: the device has no
// handshake and paces itself by time, and RTS/CTS left on by another program would stop every
// byte on a three-wire cable, where CTS never rises.
void MakeRaw(termios &t) {
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                           IXOFF | IXANY | IUCLC | IMAXBEL);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag = (t.c_cflag & ~tcflag_t(CRTSCTS)) | CLOCAL | CREAD;
    // VMIN 0 would make a non-blocking read of an empty line return 0, which reads as a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// A pseudo-terminal has no modem lines and some adapters none that they let us set.
bool NoModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

// Waits for the events or the deadline; returns the events seen (0 at the deadline) or -errno.
int PollUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return 0;
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready > 0)
            return p.revents;
        if (ready < 0 && errno != EINTR)
            return -errno;
    }
}

// Bytes still queued would go out under the settings put back: give them the time the line
// needs for them, and no more, since a line held by flow control never drains.
void WaitForOutputToLeave(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return;
    LineSettings line;
    ReadLine(t, line);
    line.BaudRate = std::max(line.BaudRate, kLineSpeeds.front());
    auto lineTime = [&line](int bytes) {
        return milliseconds(1) + std::chrono::duration_cast<milliseconds>(LineTime(line, bytes));
    };
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
        return;
    const auto deadline = Clock::now() + 2 * lineTime(queued) + milliseconds(100);
    while (queued > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::min<Clock::duration>(lineTime(queued), deadline - Clock::now()));
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0)
            return;
    }
}

Clock::time_point DeadlineFor(Clock::time_point start, std::uint32_t constant, std::uint32_t multiplier,
                              std::size_t n) {
    if (constant == 0 && multiplier == 0)
        return Clock::time_point::max();
    return start + milliseconds(constant) + milliseconds(static_cast<long long>(multiplier) * n);
}

class PosixLayer final : public CommLayer {
public:
    int Open(const std::string &path, CommHandle &handle) override {
        // Linux raises DTR at every open, even one that the lock then refuses: on a port that
        // another program holds, that pulse reaches the holder's device in mid-transfer. So the
        // kernel's list of locks is asked first, and the lock below settles a race with an open
        // that comes between.
        if (LockIsHeldOn(path))
            return EWOULDBLOCK;
        // Non-blocking, so that a port waiting for carrier cannot hold up the open.
        FileHandle port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!port.IsOpen())
            return errno;
        const int fd = port.Get();
        // A terminal's requests mean other things to other devices (/dev/random takes TIOCEXCL
        // for a wrong argument): what is no terminal gets none of them, and GetState refuses it.
        termios before{};
        const bool terminal = ::tcgetattr(fd, &before) == 0;
        // The open raised DTR. Drop it at once, before the lock: an open that loses the race
        // above then leaves the line as a holding velmor has it, and our own pulse is several
        // times shorter than if it waited for the line settings. SetState drops it again and
        // reports what fails.
        const int dtr = TIOCM_DTR;
        if (terminal)
            ::ioctl(fd, TIOCMBIC, &dtr);
        // TIOCEXCL alone is ignored for root and leaves a window between two opens; the lock
        // settles both.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (terminal && ::ioctl(fd, TIOCEXCL) != 0))
            return errno; // taken before the handle closes
        handle.fd = port.Release();
        if (terminal) {
            SavedLine saved{before, std::nullopt};
            if (serial_icounter_struct counters{}; ::ioctl(fd, TIOCGICOUNT, &counters) == 0)
                saved.counters = counters;
            handle.before = std::make_shared<const SavedLine>(saved);
        }
        return 0;
    }

    int GetState(const CommHandle &handle, LineSettings &settings) override {
        termios t{};
        if (!handle.before)
            return ENOTTY;
        if (::tcgetattr(handle.fd, &t) != 0)
            return errno;
        ReadLine(t, settings);
        int lines = 0;
        if (::ioctl(handle.fd, TIOCMGET, &lines) == 0)
            settings.DtrOff = !(lines & TIOCM_DTR);
        else if (!NoModemLines(errno))
            return errno;
        return 0;
    }

    int SetState(const CommHandle &handle, const LineSettings &settings) override {
        if (!CanBeAsked(settings))
            return EINVAL;
        const speed_t speed = SpeedFor(settings.BaudRate);
        const tcflag_t framing = FramingFor(settings);
        termios before{};
        if (::tcgetattr(handle.fd, &before) != 0)
            return errno;
        termios wanted = before;
        MakeRaw(wanted);
        wanted.c_cflag = (wanted.c_cflag & ~kFramingFlags) | framing;
        if (::cfsetispeed(&wanted, speed) != 0 || ::cfsetospeed(&wanted, speed) != 0)
            return EINVAL;
        if (::tcsetattr(handle.fd, TCSANOW, &wanted) != 0)
            return errno;
        // tcsetattr succeeds when any part was taken, and drivers drop what they cannot do
        // (mark parity, some speeds) without a word: read it back.
        termios now{};
        if (::tcgetattr(handle.fd, &now) != 0)
            return errno;
        if ((now.c_cflag & kFramingFlags) != framing || ::cfgetospeed(&now) != speed) {
            ::tcsetattr(handle.fd, TCSANOW, &before);
            return EINVAL;
        }
        if (settings.DtrOff) {
            const int dtr = TIOCM_DTR;
            if (::ioctl(handle.fd, TIOCMBIC, &dtr) != 0 && !NoModemLines(errno))
                return errno;
        }
        return 0;
    }

    int SetQueueSizes(CommHandle &handle, QueueSizes sizes) override {
        if (::fcntl(handle.fd, F_GETFD) < 0)
            return errno;
        handle.queues = sizes;
        return 0;
    }

    int SetTimeouts(CommHandle &handle, const CommTimeouts &timeouts) override {
        if (::fcntl(handle.fd, F_GETFD) < 0)
            return errno;
        handle.timeouts = timeouts;
        return 0;
    }

    CommTransfer Read(const CommHandle &handle, char *buffer, std::size_t n) override {
        const CommTimeouts &t = handle.timeouts;
        const auto start = Clock::now();
        const auto total = DeadlineFor(start, t.ReadTotalTimeoutConstant, t.ReadTotalTimeoutMultiplier, n);
        CommTransfer done;
        // Once a byte has come, the read ends when the interval passes without the next.
        auto deadline = total;
        while (done.count < n) {
            const int events = PollUntil(handle.fd, POLLIN, deadline);
            if (events < 0)
                return {done.count, -events};
            if (events == 0)
                break;
            const ssize_t got = ::read(handle.fd, buffer + done.count, n - done.count);
            if (got > 0) {
                done.count += static_cast<std::size_t>(got);
                if (t.ReadIntervalTimeout != 0)
                    deadline = std::min(total, Clock::now() + milliseconds(t.ReadIntervalTimeout));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN && !(events & (POLLHUP | POLLERR | POLLNVAL)))
                continue;
            // End of file, or readable with nothing to read: the other side has gone. Hand over
            // what came first; the next read finds the device gone at once.
            const int error = got < 0 && errno != EAGAIN ? errno : EIO;
            if (done.count == 0)
                done.error = error;
            break;
        }
        return done;
    }

    CommTransfer Write(const CommHandle &handle, const char *bytes, std::size_t n) override {
        const CommTimeouts &t = handle.timeouts;
        const auto deadline =
            DeadlineFor(Clock::now(), t.WriteTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier, n);
        CommTransfer done;
        bool gone = false;
        while (done.count < n) {
            const ssize_t put = ::write(handle.fd, bytes + done.count, n - done.count);
            if (put > 0) {
                done.count += static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && errno != EAGAIN)
                return {done.count, errno};
            if (gone)
                return {done.count, EIO};
            const int events = PollUntil(handle.fd, POLLOUT, deadline);
            if (events < 0)
                return {done.count, -events};
            if (events == 0)
                break;
            gone = (events & (POLLHUP | POLLERR)) && !(events & POLLOUT);
        }
        return done;
    }

    int PurgeInput(const CommHandle &handle) override {
        return ::tcflush(handle.fd, TCIFLUSH) == 0 ? 0 : errno;
    }

    int GetLineErrors(const CommHandle &handle, LineErrorCounts &counts) override {
        if (!handle.before || !handle.before->counters)
            return ENOTTY;
        serial_icounter_struct now{};
        if (::ioctl(handle.fd, TIOCGICOUNT, &now) != 0)
            return errno;
        const serial_icounter_struct &then = *handle.before->counters;
        auto since = [](int later, int earlier) {
            return std::uint64_t{unsigned(later) - unsigned(earlier)};
        };
        counts.framing = since(now.frame, then.frame);
        counts.overrun = since(now.overrun, then.overrun) + since(now.buf_overrun, then.buf_overrun);
        counts.parity = since(now.parity, then.parity);
        return 0;
    }

    int Close(CommHandle &handle) override {
        const int fd = std::exchange(handle.fd, -1);
        if (fd < 0)
            return 0;
        // A terminal left raw is useless to the next user of it (a shell on /dev/tty). A line
        // that is gone cannot be set; the close still has to happen.
        if (const auto before = std::exchange(handle.before, nullptr)) {
            WaitForOutputToLeave(fd);
            ::tcsetattr(fd, TCSANOW, &before->line);
        }
        // Exclusive use outlives the descriptor on a terminal that stays alive, such as a
        // pseudo-terminal whose other side is open: without this, nobody but root could open it again.
        ::ioctl(fd, TIOCNXCL);
        return FileClose(fd) == 0 ? 0 : errno;
    }
};

} // namespace

CommLayer &PosixCommLayer() {
    static PosixLayer layer;
    return layer;
}

CommLayer &SystemCommLayer() {
    return PosixCommLayer();
}

} // namespace velmor
