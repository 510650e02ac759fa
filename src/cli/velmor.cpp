// velmor: the sheet transfers without a window, for scripts and headless machines, and the
// simulated device for trying the program without hardware.
#include "FileErrorText.h"
#include "SheetFile.h"
#include "SheetFileIO.h"
#include "SimulatedDevice.h"
#include "Transfer.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace velmor;

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kInterrupted = 130;

const char *const kUsageText = R"(usage: velmor COMMAND [OPTIONS]

Moves a sheet between a Velmor device on a serial port and comma-delimited files.

commands:
  download [--port PORT] [--quiet] FILE   receive the device's sheet and save it to FILE
  upload   [--port PORT] [--quiet] FILE   send the sheet in FILE to the device
  sim      [--sheet FILE] [--save FILE] [--no-pace] [--fault KIND]
                                          run a simulated Velmor on a new pseudo-terminal

Run 'velmor COMMAND --help' for the options of a command.
)";

const char *const kTransferHelp = R"(usage: velmor %s [--port PORT] [--quiet] [--] FILE

%s

options:
  --port PORT   COM1 (the default), COM2, or a device path such as /dev/ttyUSB0.
                COM1 is /dev/ttyS0 and COM2 is /dev/ttyS1, unless the environment
                variables VELMOR_COM1 or VELMOR_COM2 name another device.
  --quiet       no progress bar and no summary (both are shown only when standard
                error is a terminal)
  --help        this text
  --            ends the options, for a FILE that begins with '-'

Exit status: 0 done, 1 failed (one line on standard error says why), 2 wrong usage,
130 interrupted with Ctrl+C. A second Ctrl+C ends the program at once.
)";

const char *const kDownloadText =
    "Receives a sheet from the device, as the window's Download into a fresh sheet would, and\n"
    "saves it to FILE as the window's Save would: the new file replaces the old one whole.\n"
    "A download that fails or is interrupted writes nothing: an existing FILE stays as it was.";
const char *const kUploadText =
    "Loads FILE into a fresh sheet as the window's Open would and sends it to the device as the\n"
    "window's Upload would, at the device's pace (about 1 s, then 50 ms a cell). Ctrl+C ends\n"
    "the upload after the current cell, as Cancel does.";

const char *const kSimHelp = R"(usage: velmor sim [--sheet FILE] [--save FILE] [--no-pace] [--fault KIND]

Starts a simulated Velmor on a new pseudo-terminal and prints its path. Point the window or
'velmor download/upload' at it with VELMOR_COM1=PATH (or --port PATH). The device answers a
download with its sheet and keeps each upload as its new sheet. Runs until Ctrl+C.

options:
  --sheet FILE  the sheet to serve (default: a small built-in sample)
  --save FILE   also write every sheet that arrives to FILE
  --no-pace     send as fast as the pseudo-terminal takes it, not at 9600 baud
  --fault KIND  misbehave: silence, garbage, bad-count, long-item, or hangup:K
                (hang up after K items of a download)
  --help        this text

Exit status: 0 stopped with Ctrl+C (or after a hangup fault has hung up), 1 failed,
2 wrong usage.
)";

std::atomic<bool> interrupted{false};

void OnInterrupt(int) {
    interrupted = true;
}

struct UsageError {
    std::string message;
};

Sheet StartSheet() {
    Sheet sheet;
    LabelHeaders(sheet);
    return sheet;
}

// The window's actions, carried out on a plain sheet; progress goes to standard error.
class ConsoleView : public TransferView {
public:
    ConsoleView(Sheet start, std::string choice, bool showProgress)
        : sheet(std::move(start)), choice_(std::move(choice)), progress_(showProgress) {}

    Sheet sheet;
    std::string status;
    std::optional<std::string> error;

    void SetTransferButtons(bool) override {}
    void SetCancelEnabled(bool) override {}
    void SetStatus(const std::string &text) override { status = text; }
    void ShowProgress(bool visible) override {
        if (visible) {
            Draw();
        } else if (shown_) {
            std::fputs("\r\033[K", stderr);
            shown_ = false;
        }
    }
    void SetProgressPosition(std::int64_t position) override { position_ = position; }
    void SetProgressMax(std::int64_t max) override {
        max_ = max;
        maxKnown_ = true;
        Draw();
    }
    void StepProgress() override {
        ++position_;
        Draw();
    }
    std::string PortChoice() override { return choice_; }
    int ColCount() override { return sheet.ColCount(); }
    int RowCount() override { return sheet.RowCount(); }
    void SetColCount(int n) override { sheet.SetColCount(n); }
    void SetRowCount(int n) override { sheet.SetRowCount(n); }
    std::string Cells(int c, int r) override { return std::string(sheet.Cells(c, r)); }
    void SetCells(int c, int r, std::string_view text) override { sheet.SetCells(c, r, text); }
    void ShowError(const std::string &detail) override {
        error = detail.empty() ? "the transfer broke off" : detail;
    }
    bool Terminated() override { return interrupted; }

    std::int64_t Position() const { return position_; }
    std::int64_t Max() const { return max_; }
    bool Progress() const { return progress_; }

private:
    void Draw() {
        if (!progress_)
            return;
        constexpr std::int64_t kWidth = 30;
        const auto filled = max_ > 0 ? kWidth * std::min(position_, max_) / max_ : 0;
        const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
        // Until the counts have come the total is unknown, and the bar says so.
        const std::string count = std::to_string(position_) + (maxKnown_ ? "/" + std::to_string(max_) : "");
        std::fprintf(stderr, "\r[%s] %s cells", bar.c_str(), count.c_str());
        shown_ = true;
    }

    std::string choice_;
    bool progress_;
    bool shown_ = false;
    bool maxKnown_ = false;
    std::int64_t position_ = 0;
    std::int64_t max_ = 0;
};

// COM1 and COM2 are the window's choices; a device path stands in for COM1.
std::string PortChoiceFor(const std::string &port) {
    if (port == "COM1" || port == "COM2")
        return port;
    if (port.empty() || port[0] != '/')
        throw UsageError{"--port takes COM1, COM2 or a device path such as /dev/ttyUSB0, not '" + port + "'"};
    ::setenv("VELMOR_COM1", port.c_str(), 1);
    return "COM1";
}

struct TransferArgs {
    std::string port = "COM1";
    bool quiet = false;
    std::string file;
};

TransferArgs ParseTransfer(const std::vector<std::string> &args) {
    TransferArgs out;
    bool options = true; // until "--", after which FILE may begin with '-'
    auto file = [&](const std::string &a) {
        if (!out.file.empty())
            throw UsageError{"one FILE only"};
        out.file = a;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (!options) {
            file(a);
        } else if (a == "--port") {
            if (++i == args.size())
                throw UsageError{"--port needs a value"};
            out.port = args[i];
        } else if (a.rfind("--port=", 0) == 0) {
            out.port = a.substr(7);
        } else if (a == "--quiet" || a == "-q") {
            out.quiet = true;
        } else if (a == "--") {
            options = false;
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option " + a};
        } else {
            file(a);
        }
    }
    if (out.file.empty())
        throw UsageError{"FILE is missing"};
    return out;
}

bool ShowsProgress(const TransferArgs &a) {
    return !a.quiet && ::isatty(STDERR_FILENO);
}

int Download(const std::vector<std::string> &args) {
    const TransferArgs a = ParseTransfer(args);
    const std::string choice = PortChoiceFor(a.port);
    // Nobody waits for a download that cannot be kept.
    try {
        CheckSaveTarget(a.file);
    } catch (const SheetFileError &e) {
        std::cerr << "velmor: cannot save " << a.file << ": " << DescribeFileError(e) << "\n";
        return kFailed;
    }
    ConsoleView view(StartSheet(), choice, ShowsProgress(a));
    RunDownload(view);
    if (view.error) {
        std::cerr << "velmor: download from " << a.port << " failed: " << *view.error << "\n";
        return kFailed;
    }
    if (view.status != kDownloadedStatus) {
        std::cerr << "velmor: download interrupted; " << a.file << " was not written\n";
        return kInterrupted;
    }
    try {
        SaveSheetFile(view.sheet, a.file);
    } catch (const SheetFileError &e) {
        std::cerr << "velmor: cannot save " << a.file << ": " << DescribeFileError(e) << "\n";
        return kFailed;
    }
    if (view.Progress())
        std::cerr << "velmor: " << view.sheet.ColCount() - 1 << " x " << view.sheet.RowCount() - 1
                  << " cells saved to " << a.file << "\n";
    return 0;
}

// A fresh start sheet with the file laid in as the window's Open does, or nothing when the
// file cannot be read, after saying why.
std::optional<Sheet> OpenSheet(const std::string &path) {
    struct stat st {};
    std::string reason;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        reason = "It is a folder, not a file.";
    else if (!FileExists(path))
        reason = "There is no such file.";
    if (reason.empty()) {
        Sheet sheet = StartSheet();
        try {
            LoadSheetFile(sheet, path);
            return sheet;
        } catch (const SheetFileError &e) {
            reason = DescribeFileError(e);
        }
    }
    std::cerr << "velmor: cannot read " << path << ": " << reason << "\n";
    return std::nullopt;
}

int Upload(const std::vector<std::string> &args) {
    const TransferArgs a = ParseTransfer(args);
    const std::string choice = PortChoiceFor(a.port);
    std::optional<Sheet> sheet = OpenSheet(a.file);
    if (!sheet)
        return kFailed;
    ConsoleView view(std::move(*sheet), choice, ShowsProgress(a));
    RunUpload(view);
    if (view.error) {
        std::cerr << "velmor: upload to " << a.port << " failed: " << *view.error << "\n";
        return kFailed;
    }
    // A Ctrl+C after the last cell came too late to leave anything out.
    if (interrupted && view.Position() < view.Max()) {
        std::cerr << "velmor: upload interrupted after " << view.Position() << " of " << view.Max()
                  << " cells\n";
        return kInterrupted;
    }
    if (view.Progress())
        std::cerr << "velmor: " << view.Position() << " cells sent to " << a.port << "\n";
    return 0;
}

Sheet SampleSheet() {
    const char *rows[][4] = {{"Station", "Reading", "Unit", "Time"},
                             {"North", "21.5", "C", "08:00"},
                             {"South", "19.0", "C", "08:00"},
                             {"East", "1013", "hPa", "08:05"},
                             {"West", "64", "%", "08:05"}};
    Sheet sheet;
    sheet.SetColCount(5);
    sheet.SetRowCount(6);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            sheet.SetCells(c + 1, r + 1, rows[r][c]);
    return sheet;
}

DeviceOptions ParseFault(const std::string &kind, DeviceOptions options) {
    if (kind == "silence") {
        options.fault = DeviceFault::Silence;
    } else if (kind == "garbage") {
        options.fault = DeviceFault::Garbage;
    } else if (kind == "bad-count") {
        options.fault = DeviceFault::NonIntegerCount;
    } else if (kind == "long-item") {
        options.fault = DeviceFault::LongItem;
    } else if (kind.rfind("hangup:", 0) == 0) {
        const std::string k = kind.substr(7);
        if (k.empty() || k.size() > 9 || k.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError{"--fault hangup:K needs a number K of items, 0 or more"};
        options.fault = DeviceFault::HangUp;
        options.hangUpAfter = std::stoi(k);
    } else {
        throw UsageError{"unknown fault '" + kind + "'"};
    }
    return options;
}

int Sim(const std::vector<std::string> &args) {
    std::string sheetFile, saveFile;
    DeviceOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto value = [&]() -> const std::string & {
            if (++i == args.size())
                throw UsageError{a + " needs a value"};
            return args[i];
        };
        if (a == "--sheet")
            sheetFile = value();
        else if (a == "--save")
            saveFile = value();
        else if (a == "--no-pace")
            options.pace = false;
        else if (a == "--fault")
            options = ParseFault(value(), options);
        else
            throw UsageError{"unknown argument " + a};
    }
    Sheet sheet = SampleSheet();
    if (!sheetFile.empty()) {
        std::optional<Sheet> loaded = OpenSheet(sheetFile);
        if (!loaded)
            return kFailed;
        sheet = std::move(*loaded);
    }
    if (!saveFile.empty())
        options.onUpload = [saveFile](const Sheet &received) {
            try {
                SaveSheetFile(received, saveFile);
                std::cerr << "velmor sim: received " << received.ColCount() - 1 << " x "
                          << received.RowCount() - 1 << " cells, saved to " << saveFile << std::endl;
            } catch (const SheetFileError &e) {
                std::cerr << "velmor sim: cannot save " << saveFile << ": " << DescribeFileError(e)
                          << std::endl;
            }
        };

    // The device's thread must not take the signals; the main thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    SimulatedDevice device(std::move(sheet), options);
    std::cout << "Simulated Velmor on " << device.Path() << "\n"
              << "VELMOR_COM1=" << device.Path() << "\n"
              << "Press Ctrl+C to stop." << std::endl;
    const timespec tick{0, 200'000'000};
    while (sigtimedwait(&signals, nullptr, &tick) < 0) {
        if (device.Gone()) {
            std::cerr << "velmor sim: the device hung up as asked" << std::endl;
            break;
        }
    }
    device.Stop();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kUsageText;
        return kUsage;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h") {
        std::cout << kUsageText;
        return 0;
    }
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    const bool help = std::find_if(args.begin(), optionsEnd, [](const std::string &a) {
                          return a == "--help" || a == "-h";
                      }) != optionsEnd;
    // Ctrl+C asks a transfer to stop, as Cancel does; a second one ends the program at once.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    try {
        if (command == "download" || command == "upload") {
            if (help) {
                std::printf(kTransferHelp, command.c_str(),
                            command == "download" ? kDownloadText : kUploadText);
                return 0;
            }
            return command == "download" ? Download(args) : Upload(args);
        }
        if (command == "sim") {
            if (help) {
                std::cout << kSimHelp;
                return 0;
            }
            return Sim(args);
        }
        throw UsageError{"unknown command '" + command + "'"};
    } catch (const UsageError &e) {
        std::cerr << "velmor: " << e.message << "\n\n" << kUsageText;
        return kUsage;
    } catch (const std::exception &e) {
        std::cerr << "velmor: " << e.what() << "\n";
        return kFailed;
    }
}
