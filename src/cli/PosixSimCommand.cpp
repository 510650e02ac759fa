#include "cli/SimCommand.h"

#include "cli/Cli.h"
#include "cli/Options.h"
#include "cli/SheetFiles.h"
#include "device/SimulatedDevice.h"
#include "sheet/FileErrorText.h"
#include "sheet/SheetFileIO.h"

#include <chrono>
#include <cstdio>

namespace velmor::cli {

namespace {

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

} // namespace

int Sim(const std::vector<std::string> &args) {
    const ParsedOptions parsed = ParseOptions(
        args, {{"sheet", true}, {"save", true}, {"no-pace", false}, {"fault", true}, {"number", false}});
    if (!parsed.operands.empty())
        throw UsageError{"unknown argument " + parsed.operands.front()};
    std::string sheetFile, saveFile;
    DeviceOptions options;
    for (const auto &[name, value] : parsed.options) {
        if (name == "sheet")
            sheetFile = NonEmpty("--sheet", value);
        else if (name == "save")
            saveFile = NonEmpty("--save", value);
        else if (name == "no-pace")
            options.pace = false;
        else if (name == "fault")
            options = ParseFault(value, options);
        else if (name == "number")
            options.numberSheets = true;
    }
    Sheet sheet = SampleSheet();
    if (!sheetFile.empty()) {
        std::optional<Sheet> loaded = OpenSheet(sheetFile);
        if (!loaded)
            return kFailed;
        sheet = std::move(*loaded);
    }
    options.onProblem = [](const std::string &problem) { Say(problem, "velmor sim"); };
    if (!saveFile.empty())
        options.onUpload = [saveFile](const Sheet &received) {
            try {
                SaveSheetFile(received, saveFile);
                Say("received " + std::to_string(received.ColCount() - 1) + " x " +
                        std::to_string(received.RowCount() - 1) + " cells, saved to " + saveFile,
                    "velmor sim");
            } catch (const SheetFileError &e) {
                Say("cannot save " + saveFile + ": " + DescribeFileError(e), "velmor sim");
            }
        };

    // From here the first stop ends the service as it ends a transfer: the device lets go of its
    // pseudo-terminal first.
    TransferBegins();
    SimulatedDevice device(std::move(sheet), options);
    std::printf("Simulated Velmor on %s\nVELMOR_COM1=%s\nPress Ctrl+C to stop.\n", device.Path().c_str(),
                device.Path().c_str());
    // Someone waits for the port's name: without it the device serves nobody.
    if (!StandardOutputWritten()) {
        device.Stop();
        return kFailed;
    }
    while (!WaitForInterrupt(std::chrono::milliseconds(200))) {
        if (device.Gone()) {
            Say("the device hung up as asked", "velmor sim");
            break;
        }
    }
    device.Stop();
    return kDone;
}

} // namespace velmor::cli
