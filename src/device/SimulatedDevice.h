#pragma once

#include "platform/FileHandle.h"
#include "sheet/Sheet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmor {

// Ways the simulated device can misbehave, for tests and demonstrations.
enum class DeviceFault {
    None,
    Silence,         // never answers a download
    Garbage,         // answers with bytes that hold no comma
    NonIntegerCount, // the row count is not a number
    LongItem,        // the first cell holds 150 bytes
    HangUp,          // hangs up the line after hangUpAfter items of a download
};

struct DeviceOptions {
    bool pace = true; // as fast as the device's line (kDeviceLine), not as fast as a pty
    DeviceFault fault = DeviceFault::None;
    int hangUpAfter = 0;
    // The first cell of every sheet sent holds the sheet's number, 1, 2, 3 ..., so that each
    // download of the same sheet can be told apart.
    bool numberSheets = false;
    // Called on the device's thread with every sheet that arrives whole.
    std::function<void(const Sheet &)> onUpload;
    // Called on the device's thread with a sentence about an upload it could not keep, or about
    // the port left in a state the device cannot mend.
    std::function<void(const std::string &)> onProblem;
};

// A Velmor on the master side of a pseudo-terminal. It holds one sheet: when the program opens
// the port and sends nothing for half a second, the device sends its sheet; when count items
// arrive, it receives a sheet and holds that instead.
class SimulatedDevice {
public:
    struct Item {
        std::string text;
        std::chrono::steady_clock::time_point at; // when its comma arrived
    };

    // A pseudo-terminal that cannot be set up throws std::system_error with the errno value.
    explicit SimulatedDevice(Sheet sheet, DeviceOptions options = {});
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice &) = delete;
    SimulatedDevice &operator=(const SimulatedDevice &) = delete;

    // The slave's path, for VELMOR_COM1 or VELMOR_COM2.
    const std::string &Path() const { return path_; }
    Sheet HeldSheet() const;
    // The items of the last upload, whole or broken off.
    std::vector<Item> LastUpload() const;
    // Exchanges the device has finished (sent, received, or broken off); the wait is false when
    // the time ran out before n had finished.
    int Exchanges() const;
    bool WaitForExchanges(int n, std::chrono::milliseconds timeout) const;
    // True once the device has hung up or failed for good.
    bool Gone() const { return gone_; }
    void Stop();

private:
    enum class Wake { Opened, Closed, Bytes, Timeout, Stop };
    void Run();
    // Brings begun_ and ended_ up to date from the slave's events and the master's state.
    void Watch();
    bool SlaveHeld() const;
    bool BytesWaiting() const;
    // The session's program has closed the port, or another has opened it since.
    bool ProgramGone(int session);
    // Another program has opened the port since: what comes from here on is that one's.
    bool Superseded(int session);
    // Waits for what the device must act on next, and says what it was. Session 0 waits for the
    // port to be opened; a session waits for its bytes or its end.
    Wake NextWake(int session, std::chrono::steady_clock::duration timeout);
    void SendSheet(int session);
    void ReceiveSheet(int session);
    void DiscardRest(int session);
    void ClearExclusiveUse();
    void Report(const std::string &problem) const;
    void Finish();

    DeviceOptions options_;
    FileHandle master_;
    FileHandle wake_;  // eventfd that ends every wait at Stop
    FileHandle watch_; // inotify on the slave: the program opening and closing the port
    // Sessions, numbered from 1: one begins when the port is opened while none is open, and ends
    // when no one holds the slave any more. Touched by the device's thread only.
    int begun_ = 0;
    int ended_ = 0;
    int heldSeen_ = 0; // the last session seen with a program holding the slave
    // A close read with no open after it yet: the open may come in a later read, after a look at
    // the master that already saw the next program holding the slave.
    bool closeUnpaired_ = false;
    int lastSession_ = 0; // the last session the device has taken up
    int sheetsSent_ = 0;  // begun, whole or not
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> gone_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Sheet sheet_;
    std::vector<Item> lastUpload_;
    int exchanges_ = 0;
    std::thread thread_;
};

} // namespace velmor
