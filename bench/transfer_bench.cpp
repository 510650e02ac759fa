// Times RunUpload and RunDownload against the simulated device on a pseudo-terminal, compares
// them with the time the stream's pauses and the line's speed make unavoidable, and reports the
// CPU time a paced download costs. Each transfer runs several times (5 unless given), and each
// verdict comes from the median of the runs.
#include "device/SimulatedDevice.h"
#include "serial/DeviceLine.h"
#include "transfer/Stream.h"
#include "transfer/Transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace velmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kByteSeconds = std::chrono::duration<double>(kByteTime).count();
constexpr double kUploadRatioGoal = 1.02;
constexpr double kDownloadLineFactor = 1.05;
// The longest the discard read can take.
constexpr double kDiscardSeconds = std::chrono::duration<double>(TransferTimeout(kDiscardBytes)).count();
constexpr double kDeviceWaitSeconds = 0.5;
constexpr double kCpuShareGoal = 0.05;

int gRuns = 5;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

const char *Verdict(bool met) {
    return met ? "MET" : "MISSED";
}

// Cell texts of 1 to 12 bytes without the comma that ends an item.
Sheet RandomSheet(int cols, int rows, unsigned seed) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-";
    std::mt19937 rng(seed);
    Sheet sheet;
    sheet.SetColCount(cols + 1);
    sheet.SetRowCount(rows + 1);
    std::string text;
    for (int row = 1; row <= rows; ++row)
        for (int col = 1; col <= cols; ++col) {
            text.assign(1 + rng() % 12, ' ');
            for (char &ch : text)
                ch = alphabet[rng() % (sizeof alphabet - 1)];
            sheet.SetCells(col, row, text);
        }
    return sheet;
}

// What the stream carries for a sheet: both counts and every cell, each ended by a comma.
std::size_t StreamBytes(const Sheet &sheet) {
    std::size_t bytes =
        std::to_string(sheet.ColCount() - 1).size() + std::to_string(sheet.RowCount() - 1).size() + 2;
    for (int row = 1; row < sheet.RowCount(); ++row)
        for (int col = 1; col < sheet.ColCount(); ++col)
            bytes += sheet.Cells(col, row).size() + 1;
    return bytes;
}

// A window that does nothing but hold the sheet, so the figures are the transfer's own; it notes
// when the steps that mark the phases of a download happen.
class BenchView : public TransferView, public SheetAccess {
public:
    Sheet sheet;
    std::string error;
    Clock::time_point discarded{}, firstCount{}, lastCell{};

    void SetTransferButtons(bool) override {}
    void SetCancelEnabled(bool) override {}
    void SetStatus(const std::string &) override {}
    void ShowActivity(const std::string &) override {}
    void ShowProgress(bool visible) override {
        if (visible)
            discarded = Clock::now();
    }
    void SetProgressMax(std::int64_t) override {}
    void StepProgress() override {}
    void ShowError(const std::string &detail) override { error = detail.empty() ? "(no detail)" : detail; }

    int ColCount() override { return sheet.ColCount(); }
    int RowCount() override { return sheet.RowCount(); }
    void SetColCount(int n) override {
        firstCount = Clock::now();
        sheet.SetColCount(n);
    }
    void SetRowCount(int n) override { sheet.SetRowCount(n); }
    void SetCells(int c, int r, std::string_view text) override {
        sheet.SetCells(c, r, text);
        lastCell = Clock::now();
    }
    Sheet Snapshot() override { return sheet; }
};

// One upload's wall time, after checking that the device got every cell.
double UploadOnce(const Sheet &source) {
    SimulatedDevice device(Sheet{});
    BenchView view;
    view.sheet = source;

    const auto start = Clock::now();
    RunUpload(view, view, device.Path());
    const double wall = Seconds(Clock::now() - start);

    if (!view.error.empty())
        throw std::runtime_error("upload failed: " + view.error);
    if (!device.WaitForExchanges(1, std::chrono::seconds(5)))
        throw std::runtime_error("the device did not finish receiving the upload");
    const auto items = device.LastUpload();
    const std::size_t cells = static_cast<std::size_t>(source.ColCount() - 1) * (source.RowCount() - 1);
    if (items.size() != cells + 2)
        throw std::runtime_error("the device received " + std::to_string(items.size()) + " items, not " +
                                 std::to_string(cells + 2));
    std::size_t i = 2;
    for (int row = 1; row < source.RowCount(); ++row)
        for (int col = 1; col < source.ColCount(); ++col)
            if (items[i++].text != source.Cells(col, row))
                throw std::runtime_error("the device received a wrong cell at " + std::to_string(col) + "," +
                                         std::to_string(row));
    return wall;
}

bool Upload(int cols, int rows) {
    const Sheet source = RandomSheet(cols, rows, 7u + static_cast<unsigned>(cols));
    const std::size_t cells = static_cast<std::size_t>(cols) * rows;
    const double floor = Seconds(kColumnCountPause + kRowCountPause) + Seconds(kCellPause) * cells;
    std::vector<double> walls;
    for (int run = 0; run < gRuns; ++run)
        walls.push_back(UploadOnce(source));
    const double wall = Median(walls);
    const double ratio = wall / floor;
    std::printf("upload %2dx%-2d %4zu cells  median %8.3f s (%.3f to %.3f)  floor %7.3f s  ratio %.4f "
                "(goal <= %.2f: %s)  overhead %.3f ms per cell\n",
                cols, rows, cells, wall, *std::min_element(walls.begin(), walls.end()),
                *std::max_element(walls.begin(), walls.end()), floor, ratio, kUploadRatioGoal,
                Verdict(ratio <= kUploadRatioGoal), (wall - floor) / cells * 1e3);
    return ratio <= kUploadRatioGoal;
}

struct DownloadFigures {
    double wall, discarded, streamStart, stream, processCpu, programCpu;
};

DownloadFigures DownloadOnce(const Sheet &source) {
    DeviceOptions options;
    options.pace = true;
    SimulatedDevice device(source, options);
    BenchView view;

    Clock::time_point start, end;
    double programCpu = 0;
    const double processCpuBefore = CpuSeconds(RUSAGE_SELF);
    std::thread worker([&] {
        const double before = CpuSeconds(RUSAGE_THREAD);
        start = Clock::now();
        RunDownload(view, view, device.Path());
        end = Clock::now();
        programCpu = CpuSeconds(RUSAGE_THREAD) - before;
    });
    worker.join();
    const double processCpu = CpuSeconds(RUSAGE_SELF) - processCpuBefore;

    if (!view.error.empty())
        throw std::runtime_error("download failed: " + view.error);
    if (view.sheet.ColCount() != source.ColCount() || view.sheet.RowCount() != source.RowCount())
        throw std::runtime_error("the download gave the wrong counts");
    for (int row = 1; row < source.RowCount(); ++row)
        for (int col = 1; col < source.ColCount(); ++col)
            if (view.sheet.Cells(col, row) != source.Cells(col, row))
                throw std::runtime_error("the download gave a wrong cell at " + std::to_string(col) + "," +
                                         std::to_string(row));
    // The first count is read once its comma, the stream's third byte, has come.
    const double streamStart = Seconds(view.firstCount - start) - 3 * kByteSeconds;
    return {Seconds(end - start), Seconds(view.discarded - start),
            streamStart,          Seconds(view.lastCell - start) - streamStart,
            processCpu,           programCpu};
}

bool Download(int cols, int rows) {
    const Sheet source = RandomSheet(cols, rows, 2024u);
    const std::size_t bytes = StreamBytes(source);
    const double lineTime = bytes * kByteSeconds;
    std::vector<DownloadFigures> runs;
    for (int run = 0; run < gRuns; ++run)
        runs.push_back(DownloadOnce(source));
    auto median = [&runs](double DownloadFigures::*figure) {
        std::vector<double> values;
        for (const DownloadFigures &run : runs)
            values.push_back(run.*figure);
        return Median(values);
    };
    const double wall = median(&DownloadFigures::wall);
    const double discarded = median(&DownloadFigures::discarded);
    const double streamStart = median(&DownloadFigures::streamStart);
    const double stream = median(&DownloadFigures::stream);
    const double processCpu = median(&DownloadFigures::processCpu);
    const double programCpu = median(&DownloadFigures::programCpu);
    const double budget = kDownloadLineFactor * lineTime + kDiscardSeconds + kDeviceWaitSeconds;
    // The device starts its stream half a second after the open; the discard read ends within
    // that half second, so the least a download can take is the wait plus the line time.
    const double least = kDeviceWaitSeconds + lineTime;
    const bool discardEndsFirst = discarded < streamStart;

    std::printf(
        "download %dx%d: %d cells, %zu bytes of stream, every cell arrived exactly; medians of %zu runs\n",
        cols, rows, cols * rows, bytes, runs.size());
    std::printf("  line time (bytes x %d/%u)     %8.3f s\n", BitsPerByte(kDeviceLine), kDeviceLine.BaudRate,
                lineTime);
    // Bytes that came during the discard read would be lost: it must end before the stream begins.
    std::printf("  discard read ended after        %8.3f s (goal: before the stream began: %s)\n", discarded,
                Verdict(discardEndsFirst));
    std::printf("  stream began after              %8.3f s (device waits %.1f s, part of the protocol)\n",
                streamStart, kDeviceWaitSeconds);
    std::printf("  stream took                     %8.3f s (%.4f x line time)\n", stream, stream / lineTime);
    std::printf("  whole RunDownload               %8.3f s\n", wall);
    std::printf("  budget 1.05 x line + %.2f discard + %.1f device wait = %.3f s: %s\n", kDiscardSeconds,
                kDeviceWaitSeconds, budget, Verdict(wall <= budget));
    std::printf("  over the least possible (%.1f s wait + line time = %.3f s): %+.3f s, %.4f x\n",
                kDeviceWaitSeconds, least, wall - least, wall / least);
    std::printf("  CPU, whole process              %8.3f s = %5.2f %% of wall (goal < %.0f %%: %s)\n",
                processCpu, processCpu / wall * 100, kCpuShareGoal * 100,
                Verdict(processCpu < kCpuShareGoal * wall));
    std::printf("  CPU, RunDownload's thread       %8.3f s = %5.2f %% of wall (goal < %.0f %%: %s)\n",
                programCpu, programCpu / wall * 100, kCpuShareGoal * 100,
                Verdict(programCpu < kCpuShareGoal * wall));
    std::printf("  CPU per stream byte: program %.1f us, device %.1f us\n", programCpu / bytes * 1e6,
                (processCpu - programCpu) / bytes * 1e6);
    return discardEndsFirst && wall <= budget && processCpu < kCpuShareGoal * wall;
}

} // namespace

// "upload" or "download" runs only that part; a number sets how many runs each transfer gets.
int main(int argc, char **argv) {
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "upload" || arg == "download") {
            only = arg;
        } else if (std::atoi(arg.c_str()) > 0) {
            gRuns = std::atoi(arg.c_str());
        } else {
            std::fprintf(stderr, "usage: transfer_bench [upload|download] [RUNS]\n");
            return 2;
        }
    }
    try {
        bool met = true;
        if (only != "download") {
            met = Upload(5, 10) && met;
            met = Upload(20, 25) && met;
        }
        if (only != "upload")
            met = Download(50, 100) && met;
        std::printf("all goals %s\n", met ? "met" : "NOT met");
        return met ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "transfer_bench: %s\n", e.what());
        return 2;
    }
}
