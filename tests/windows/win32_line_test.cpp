#include "FakeCommDriver.h"
#include "RecordingView.h"
#include "serial/CommErrorText.h"
#include "serial/TCommPort.h"
#include "serial/Win32CommCalls.h"
#include "transfer/Transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The port as a terminal program typically leaves it: 1200 baud 7E1, every kind of flow control,
// DTR enabled, and XON/XOFF limits beyond the queue that a driver then refuses.
DCB LeftByAnotherProgram() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 1200;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fDsrSensitivity = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fAbortOnError = TRUE;
    dcb.XonLim = 60000;
    dcb.XoffLim = 60000;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

bool SameDcb(const DCB &a, const DCB &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<std::string> Without(std::vector<std::string> calls, const std::string &call) {
    calls.erase(std::remove(calls.begin(), calls.end(), call), calls.end());
    return calls;
}

} // namespace

// DTR stays off from the open to after the close, nothing another program set to control the flow
// stays in force while the port is held, and the rest of its line comes back at the close.
TEST(Win32Line, WholeDcbWhileHeldNoDtrAtAnyMomentAndTheRestPutBack) {
    FakeCommDriver driver;
    driver.line = LeftByAnotherProgram();
    driver.outQueue = {40, 12}; // bytes still leaving when the close begins
    const auto layer = MakeWin32CommLayer(FakeCommDriver::Calls());
    TCommPort port(*layer);
    port.OpenDevice("\\\\.\\COM3");
    const std::size_t setWhileOpen = driver.statesSet.size();
    port.Close();

    ASSERT_GE(setWhileOpen, 1u);
    ASSERT_EQ(driver.statesSet.size(), setWhileOpen + 1) << "the close puts the old line back once";
    for (std::size_t i = 0; i < driver.statesSet.size(); ++i) {
        SCOPED_TRACE("SetCommState " + std::to_string(i + 1));
        EXPECT_EQ(driver.statesSet[i].fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    }
    for (const std::string &call : driver.calls) {
        if (call.starts_with("EscapeCommFunction")) {
            EXPECT_EQ(call, "EscapeCommFunction CLRDTR");
        }
    }
    for (std::size_t i = 0; i < setWhileOpen; ++i) {
        SCOPED_TRACE("SetCommState " + std::to_string(i + 1));
        const DCB &d = driver.statesSet[i];
        EXPECT_FALSE(d.fOutxCtsFlow || d.fOutxDsrFlow || d.fDsrSensitivity || d.fOutX || d.fInX);
        EXPECT_TRUE(d.fRtsControl == RTS_CONTROL_ENABLE || d.fRtsControl == RTS_CONTROL_DISABLE);
        EXPECT_TRUE(d.fTXContinueOnXoff);
        EXPECT_FALSE(d.fAbortOnError) << "an error would stop every read until cleared";
        EXPECT_TRUE(d.fBinary);
        EXPECT_LE(d.XonLim, 32768 / 2);
        EXPECT_LE(d.XoffLim, 32768 / 2);
        EXPECT_NE(d.XonChar, d.XoffChar) << "Windows refuses a DCB whose two are the same";
    }
    const DCB &held = driver.statesSet[setWhileOpen - 1];
    EXPECT_EQ(held.BaudRate, 9600u);
    EXPECT_EQ(held.ByteSize, 8);
    EXPECT_EQ(held.Parity, NOPARITY);
    EXPECT_EQ(held.StopBits, TWOSTOPBITS);
    EXPECT_FALSE(held.fParity);

    DCB expectedBack = LeftByAnotherProgram();
    expectedBack.fDtrControl = DTR_CONTROL_DISABLE;
    EXPECT_TRUE(SameDcb(driver.statesSet.back(), expectedBack)) << "all but DTR as it was";

    // The queues are asked for before the line is set; the output drains before the old line
    // comes back and the handle closes.
    const std::vector<std::string> calls = Without(driver.calls, "GetCommState");
    const auto setup = std::find(calls.begin(), calls.end(), "SetupComm");
    const auto firstSet = std::find(calls.begin(), calls.end(), "SetCommState");
    EXPECT_LT(setup - calls.begin(), firstSet - calls.begin());
    EXPECT_TRUE(driver.outQueue.empty()) << "the close did not wait for the output queue to empty";
    EXPECT_EQ(calls.back(), "CloseHandle");
}

TEST(Win32Line, ADriverThatRefusesTheQueueSizesStillOpens) {
    FakeCommDriver driver;
    driver.setupCommFails = true;
    const auto layer = MakeWin32CommLayer(FakeCommDriver::Calls());
    TCommPort port(*layer);
    EXPECT_NO_THROW(port.OpenDevice("\\\\.\\COM3"));
    EXPECT_TRUE(port.IsOpen());
}

// A waiting download ends with the unplugged message within about a second of the adapter going,
// whichever way its driver says so, and a driver without modem lines is no pulled adapter.
TEST(Win32Line, AnAdapterPulledOutEndsAWaitingDownloadAsUnplugged) {
    const struct {
        const char *what;
        DWORD readError;
        DWORD lookError;
    } cases[] = {
        {"ReadFile: access denied", ERROR_ACCESS_DENIED, 0},
        {"ReadFile: invalid handle", ERROR_INVALID_HANDLE, 0},
        {"ReadFile: bad command", ERROR_BAD_COMMAND, 0},
        {"ReadFile: general failure", ERROR_GEN_FAILURE, 0},
        {"ReadFile: operation aborted", ERROR_OPERATION_ABORTED, 0},
        {"ReadFile: device removed", ERROR_DEVICE_REMOVED, 0},
        {"empty reads, GetCommModemStatus: device removed", 0, ERROR_DEVICE_REMOVED},
        {"empty reads, then the looks: bad command", 0, ERROR_BAD_COMMAND},
        {"empty reads, then the looks: invalid handle", 0, ERROR_INVALID_HANDLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeCommDriver driver;
        driver.modemStatusError = ERROR_NOT_SUPPORTED; // until the adapter goes
        driver.goneAt = Clock::now() + 600ms;
        driver.readError = c.readError;
        driver.lookError = c.lookError;
        const auto layer = MakeWin32CommLayer(FakeCommDriver::Calls());
        RecordingView view;
        // A port that is never found gone would keep the download waiting: the limit ends it.
        TransferOptions options;
        options.silenceLimit = std::chrono::seconds(5);
        const TransferOutcome outcome = RunDownload(view, view, "\\\\.\\COM3", view.Token(), *layer, options);
        const auto after = Clock::now() - driver.goneAt;
        EXPECT_EQ(outcome.kind, TransferOutcome::Failed);
        EXPECT_EQ(outcome.reason,
                  "The device on \\\\.\\COM3 stopped answering: it was unplugged or hung up.");
        EXPECT_LT(after, 1500ms);
    }
}

// Framing, overrun and parity errors mean cells that may be garbled or missing although the
// stream's counts came out right; a tail of an earlier stream read away before the sheet does
// not count.
TEST(Win32Line, ADownloadWhoseSheetCameWithLineErrorsFails) {
    const struct {
        const char *what;
        std::deque<DWORD> flags;
        const char *reason; // none: the download is done
    } cases[] = {
        {"a clean line", {}, nullptr},
        {"a framing error",
         {0, CE_FRAME},
         "The sheet from the device on \\\\.\\COM3 came with line errors (1 framing, 0 overrun, 0 parity): "
         "some cells may be wrong or missing. Download it again."},
        {"overrun and parity",
         {CE_OVERRUN | CE_RXPARITY, CE_RXOVER},
         "The sheet from the device on \\\\.\\COM3 came with line errors (0 framing, 2 overrun, 1 parity): "
         "some cells may be wrong or missing. Download it again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeCommDriver driver;
        driver.stream = "2,1,a,b,";
        driver.lineErrors = c.flags;
        const auto layer = MakeWin32CommLayer(FakeCommDriver::Calls());
        RecordingView view;
        const TransferOutcome outcome = RunDownload(view, view, "\\\\.\\COM3", view.Token(), *layer);
        if (!c.reason) {
            EXPECT_EQ(outcome.kind, TransferOutcome::Done) << outcome.reason;
            EXPECT_EQ(view.sheet.Cells(2, 1), "b");
        } else {
            EXPECT_EQ(outcome.kind, TransferOutcome::Failed);
            EXPECT_EQ(outcome.reason, c.reason);
        }
    }
}
