// Walks a real serial port through the line settings a pseudo-terminal cannot show: data bits,
// every parity, one stop bit, the standard speeds, and a speed the UART cannot reach. Prints what
// the port should now be doing, one "@@ expect" line per setting, for scripts/uart-test to find in
// the emulator's register trace; a setter that fails or is refused wrongly prints "@@ wrong".
#include "serial/DeviceLine.h"
#include "serial/ECommError.h"
#include "serial/TCommPort.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace velmor;

namespace {

// The line as the emulator's trace names it, starting from the one the port opens with.
struct Line {
    std::uint32_t baud = kDeviceLine.BaudRate;
    int dataBits = kDeviceLine.ByteSize;
    char parity = "NOEMS"[kDeviceLine.Parity];
    int stopBits = kDeviceLine.StopBits == kTwoStopBits ? 2 : 1;
};

void Expect(const char *what, const Line &line) {
    std::printf("@@ expect %s: %u %c %d %d\n", what, line.baud, line.parity, line.dataBits, line.stopBits);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: uart_line_settings DEVICE\n");
        return 2;
    }
    TCommPort port;
    Line line;
    int wrong = 0;
    // A setter that should be taken: step calls it, then notes the line it leaves in its copy of
    // the line, which counts only when the setter was taken.
    auto take = [&](const char *what, const std::function<void(Line &)> &step) {
        try {
            Line next = line;
            step(next);
            line = next;
            Expect(what, line);
        } catch (const ECommError &e) {
            std::printf("@@ wrong %s: refused with code %u, system error %u\n", what,
                        static_cast<unsigned>(e.Code), e.SystemError);
            ++wrong;
        }
    };
    try {
        port.OpenDevice(argv[1]);
    } catch (const ECommError &e) {
        std::printf("@@ wrong open: code %u, system error %u\n", static_cast<unsigned>(e.Code),
                    e.SystemError);
        return 1;
    }
    Expect("open", line);

    const std::pair<std::uint8_t, char> parities[] = {
        {kOddParity, 'O'}, {kEvenParity, 'E'}, {kMarkParity, 'M'}, {kSpaceParity, 'S'}, {kNoParity, 'N'}};
    for (int bits : {7, 6, 5, 8})
        take("data bits", [&](Line &next) {
            port.SetDataBits(static_cast<std::uint8_t>(bits));
            next.dataBits = bits;
        });
    for (auto [code, letter] : parities)
        take("parity", [&, code = code, letter = letter](Line &next) {
            port.SetParity(code);
            next.parity = letter;
        });
    take("one stop bit", [&](Line &next) {
        port.SetStopBits(kOneStopBit);
        next.stopBits = 1;
    });
    for (std::uint32_t baud : {1200u, 2400u, 4800u, 19200u, 38400u, 57600u, 115200u})
        take("speed", [&](Line &next) {
            port.SetBaud(baud);
            next.baud = baud;
        });

    // 115200 is the fastest a 16550 on its standard clock can go; the driver falls back to the old
    // speed without a word, and the setter has to notice.
    try {
        port.SetBaud(230400);
        std::printf("@@ wrong speed 230400: taken\n");
        ++wrong;
    } catch (const ECommError &e) {
        if (e.Code != CommErrorCode::BaudRejected) {
            std::printf("@@ wrong speed 230400: code %u, system error %u\n", static_cast<unsigned>(e.Code),
                        e.SystemError);
            ++wrong;
        } else {
            std::printf("@@ refused speed 230400: code %u, system error %u\n", static_cast<unsigned>(e.Code),
                        e.SystemError);
        }
    }
    // The refusal leaves the line as it was.
    take("after the refusal", [&](Line &next) {
        port.SetDataBits(7);
        next.dataBits = 7;
    });
    port.Close();
    return wrong == 0 ? 0 : 1;
}
