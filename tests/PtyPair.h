#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair in place of a serial line: the test holds the master side, as the
// device would, and the code under test opens the slave by its path. No descriptor of the slave
// is kept, so that the code under test is its only opener.
class PtyPair {
public:
    // A slave left cooked echoes and turns CR into LF; raw is what a device line needs.
    explicit PtyPair(bool rawSlave = true) {
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        char name[128];
        termios t{};
        const bool ready = ::ptsname_r(master_, name, sizeof name) == 0 && ::tcgetattr(slave, &t) == 0 &&
                           (!rawSlave || (::cfmakeraw(&t), ::tcsetattr(slave, TCSANOW, &t) == 0));
        ::close(slave);
        if (!ready) {
            ::close(master_);
            throw std::runtime_error("pseudo-terminal set-up failed");
        }
        slavePath_ = name;
    }
    ~PtyPair() { CloseMaster(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int Master() const { return master_; }
    const std::string &SlavePath() const { return slavePath_; }

    // The device hangs up: the slave's reads end and its writes fail.
    void CloseMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    // The slave's settings: the master reports those of its slave.
    termios Line() const {
        termios t{};
        if (::tcgetattr(master_, &t) != 0)
            throw std::runtime_error("tcgetattr on the master failed");
        return t;
    }

    void Write(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("write to the master failed");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // What the slave sent, up to n bytes, waiting at most `within` in all.
    std::string Read(std::size_t n, std::chrono::milliseconds within) const {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::string got;
        while (got.size() < n) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{master_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
                !(p.revents & POLLIN))
                break;
            char buffer[4096];
            const ssize_t k = ::read(master_, buffer, std::min(sizeof buffer, n - got.size()));
            if (k <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(k));
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

// Sets an environment variable (VELMOR_COM1...) for one scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string &value) : name_(std::move(name)) {
        if (const char *old = std::getenv(name_.c_str()))
            old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A line's settings as "9600 8N2 raw": speed, data bits, parity (N, O, E, M, S), stop bits,
// whether bytes pass untouched with the receiver on and modem lines ignored (so no XON/XOFF for
// what is sent), then "rts/cts" and "ixoff" for the flow control that a raw line may still have.
inline std::string LineText(const termios &t) {
    static constexpr std::pair<speed_t, const char *> speeds[] = {
        {B1200, "1200"},   {B2400, "2400"},   {B4800, "4800"},   {B9600, "9600"},
        {B19200, "19200"}, {B38400, "38400"}, {B57600, "57600"}, {B115200, "115200"}};
    std::string text = "?";
    for (auto [speed, name] : speeds)
        if (::cfgetospeed(&t) == speed)
            text = name;
    const tcflag_t c = t.c_cflag;
    text += ' ';
    text += (c & CSIZE) == CS5 ? '5' : (c & CSIZE) == CS6 ? '6' : (c & CSIZE) == CS7 ? '7' : '8';
    text += !(c & PARENB) ? 'N' : (c & CMSPAR) ? ((c & PARODD) ? 'M' : 'S') : ((c & PARODD) ? 'O' : 'E');
    text += (c & CSTOPB) ? '2' : '1';
    const bool raw =
        !(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
        !(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | INPCK | PARMRK | BRKINT)) &&
        (c & CLOCAL) && (c & CREAD);
    text += raw ? " raw" : " cooked";
    if (c & CRTSCTS)
        text += " rts/cts";
    if (t.c_iflag & IXOFF)
        text += " ixoff";
    return text;
}
