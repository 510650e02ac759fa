// The simulated device across sessions: programs that come and go while it looks away, uploads
// it cannot keep, and a port left in exclusive use.
#include "ChildProcess.h"
#include "DeviceFixtures.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "device/SimulatedDevice.h"
#include "platform/FileHandle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/ioctl.h>
#include <thread>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kVelmor = VELMOR_PROGRAM;

// `velmor sim` as a user starts it, with the path it prints.
struct SimProcess {
    explicit SimProcess(std::vector<std::string> args)
        : process([&] {
              args.insert(args.begin(), {kVelmor, "sim", "--no-pace"});
              return args;
          }()) {
        const auto printed = [this] { return process.out.find("Ctrl+C") != std::string::npos; };
        if (!process.WaitFor(printed, 5s))
            throw std::runtime_error("velmor sim did not start: " + process.err);
        const auto at = process.out.find("VELMOR_COM1=") + 12;
        path = process.out.substr(at, process.out.find('\n', at) - at);
    }
    bool Said(const std::string &text, std::chrono::milliseconds within) {
        return process.WaitFor([&] { return process.err.find(text) != std::string::npos; }, within);
    }

    ChildProcess process;
    std::string path;
};

FileHandle OpenPort(const std::string &path) {
    FileHandle port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!port.IsOpen())
        throw std::runtime_error("cannot open " + path);
    return port;
}

// What the device sends on the port, up to n bytes within the time given.
std::string ReadPort(const FileHandle &port, std::size_t n, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    std::string got;
    while (got.size() < n) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{port.Get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t k = ::read(port.Get(), buffer, std::min(sizeof buffer, n - got.size()));
        if (k <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(k));
    }
    return got;
}

void WritePort(const FileHandle &port, const std::string &bytes) {
    ASSERT_EQ(::write(port.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

} // namespace

TEST(DeviceSessions, AfterAProgramTurnedAwayTheDeviceAnswersTheNextDownload) {
    TempDir dir;
    WriteBytes(dir.File("served.csv"), "a,b\r\n");
    SimProcess sim({"--sheet", dir.File("served.csv")});
    {
        FileHandle first = OpenPort(sim.path);
        ASSERT_EQ(ReadPort(first, 8, 5s), "2,1,a,b,");
        // While the device looks away, a second program opens the held port, is turned away and
        // closes it; then the first closes. The two closes reach the device as one event.
        sim.process.Pause();
        OpenPort(sim.path);
    }
    sim.process.Resume();
    const Ran next =
        RunToEnd({kVelmor, "download", "--timeout", "5", "--port", sim.path, dir.File("next.csv")});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(ReadBytes(dir.File("next.csv")), "a,b\r\n");
}

TEST(DeviceSessions, ADevicePausedBetweenSessionsKeepsTheNextUpload) {
    TempDir dir;
    const std::string sent = "x,y\r\nz,\r\n";
    WriteBytes(dir.File("sent.csv"), sent);
    SimProcess sim({"--save", dir.File("kept.csv")});
    const Ran download = RunToEnd({kVelmor, "download", "--port", sim.path, dir.File("first.csv")});
    ASSERT_EQ(download.status, 0) << download.err;
    // The whole upload lies in the line before the device looks again.
    sim.process.Pause();
    const Ran upload = RunToEnd({kVelmor, "upload", "--port", sim.path, dir.File("sent.csv")});
    sim.process.Resume();
    ASSERT_EQ(upload.status, 0) << upload.err;
    ASSERT_TRUE(sim.Said("saved to", 5s)) << sim.process.err;
    EXPECT_EQ(ReadBytes(dir.File("kept.csv")), sent);
}

TEST(DeviceSessions, AnUploadTheDeviceCannotKeepIsReportedOnStandardError) {
    const struct {
        std::string bytes;
        const char *said;
    } cases[] = {
        {"abc,1,", "a malformed upload was dropped: 'abc' is not a valid integer value"},
        {"1,70000,", "a malformed upload was dropped: it announced 70000 rows, more than 65535"},
        {"1,1," + std::string(100, 'L') + ",",
         "a malformed upload was dropped: an item holds more than 99 bytes"},
        {"2,1,a,", "an upload broke off after 1 of 2 cells; the held sheet stays"},
    };
    SimProcess sim({});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        WritePort(OpenPort(sim.path), c.bytes);
        EXPECT_TRUE(sim.Said(c.said, 5s)) << sim.process.err;
    }
    EXPECT_EQ(RunToEnd({kVelmor, "download", "--timeout", "5", "--port", sim.path, "-"}).out,
              "Station,Reading,Unit,Time\r\nNorth,21.5,C,08:00\r\nSouth,19.0,C,08:00\r\n"
              "East,1013,hPa,08:05\r\nWest,64,%,08:05\r\n")
        << "the held sheet stays";
}

TEST(DeviceSessions, AnExclusiveUseLeftByAProgramIsClearedAfterItsSession) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may open a port left in exclusive use, to see whether it still is";
    SimulatedDevice device(SheetOf(1, 1, {"x"}), Unpaced());
    {
        // A program killed while it held the port: it never clears the flag.
        FileHandle killed = OpenPort(device.Path());
        ASSERT_EQ(::ioctl(killed.Get(), TIOCEXCL), 0);
        ASSERT_EQ(ReadPort(killed, 6, 5s), "1,1,x,");
    }
    const auto exclusive = [&] {
        const FileHandle port = OpenPort(device.Path());
        int flag = -1;
        ::ioctl(port.Get(), TIOCGEXCL, &flag);
        return flag;
    };
    const auto deadline = Clock::now() + 3s;
    while (exclusive() != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(exclusive(), 0);
}
