#include "cli/Usage.h"

#include <cstdio>

namespace velmor::cli {

const char *const kUsageText = R"(usage: velmor COMMAND [OPTIONS]

Moves a sheet between a Velmor device on a serial port and comma-delimited files.

commands:
  download [--port PORT] [--timeout SECONDS] [--trace FILE] [--quiet] [--wait]
           [--allow-empty] [--repeat] [--time-name] [--no-clobber] [--mkdir] FILE|-
                                          receive the device's sheet and save it to FILE
  upload   [--port PORT] [--trace FILE] [--quiet] [--allow-empty] [--wait]
           [--timeout SECONDS] FILE|-     send the sheet in FILE to the device
  ports                                   list the serial ports of this machine
  sim      [--sheet FILE] [--save FILE] [--no-pace] [--fault KIND] [--number]
                                          run a simulated Velmor on a new pseudo-terminal)"
#ifdef _WIN32
                               " (on Linux)"
#endif
                               R"(

Run 'velmor COMMAND --help' for the options of a command.
)";

namespace {

#ifdef _WIN32
const char *const kPortHelp =
    R"(  --port PORT   COM1 (the default), COM2, or any other COMn ('velmor ports' lists them)
)";
#else
const char *const kPortHelp =
    R"(  --port PORT   COM1 (the default), COM2, a device path such as /dev/ttyUSB0, or a
                port's name: ttyUSB0, or its stable name from /dev/serial/by-id
                ('velmor ports' lists them). COM1 is /dev/ttyS0 and COM2 is /dev/ttyS1,
                unless the environment variables VELMOR_COM1 or VELMOR_COM2 name another
                device, by its path or its name.
)";
#endif

const char *const kTraceHelp =
    R"(  --trace FILE  append every open, line setting, close and failure of the port, and
                every byte each way (in hex and as text), with a timestamp, to FILE;
                a trace that cannot be written is reported once and the transfer goes on
)";

const char *const kCommonHelp =
    R"(  --quiet       no progress bar and no summary (both are shown only when standard
                error is a terminal)
  --help        this text
  --            ends the options, for a FILE that begins with '-'

Exit status: 0 done, 1 failed (one line on standard error says why), 2 wrong usage,
)"
#ifdef _WIN32
    R"(130 interrupted with Ctrl+C or Ctrl+Break; the line is put back and the port let go first.
A second interruption ends the program at once.
)";
#else
    R"(130 interrupted with Ctrl+C, 143 by SIGTERM, 129 by SIGHUP; the line is put back and the
port let go first. A second interruption ends the program at once.
)";
#endif

const char *const kWaitHelp =
    R"(  --wait        when the port is not there (an adapter not plugged in yet) or another
                program holds it, wait until it can be opened, and say once what for;
)"
#ifdef _WIN32
    R"(                Ctrl+C and --timeout end the wait
)";
#else
    R"(                Ctrl+C, SIGTERM and --timeout end the wait
)";
#endif

#ifdef _WIN32
const char *const kRepeatEnd = "until Ctrl+C";
#else
const char *const kRepeatEnd = "until Ctrl+C or SIGTERM";
#endif

const char *const kNamesHelp =
    R"(  --time-name   FILE holds the time the sheet arrived, in local time, in the fields of
                strftime: %Y %y %m %d %j %H %M %S %F %s %a %b, and %% for a % itself,
                such as 'sheets/%F_%H%M%S.csv'. Without it a % in FILE stays a %
  --no-clobber  never replace a file: when FILE is there the sheet goes to NAME-2.csv,
                NAME-3.csv ... beside NAME.csv, the first name that is free
  --mkdir       create the folders of FILE's name that are missing; without it a missing
                folder is refused before the device is asked for anything
)";

#ifdef _WIN32
const char *const kStandardInputHelp = "from standard input.\n";
#else
const char *const kStandardInputHelp =
    "from standard input; a pipe given by its path, as <(command) gives one, is read alike.\n";
#endif

} // namespace

void PrintDownloadHelp() {
    std::printf(
        "usage: velmor download [--port PORT] [--timeout SECONDS] [--trace FILE] [--quiet] [--wait]\n"
        "                       [--allow-empty] [--repeat] [--time-name] [--no-clobber] [--mkdir]\n"
        "                       [--] FILE|-\n\n"
        "Receives a sheet from the device, as the window's Download into a fresh sheet would, and\n"
        "saves it to FILE as the window's Save would: the new file replaces the old one whole.\n"
        "A download that fails or is interrupted writes nothing: an existing FILE stays as it was.\n"
        "Nor does a sheet without cells replace a FILE that holds anything, unless --allow-empty.\n"
        "With - as FILE the sheet goes to standard output, in the same format, as it came. With\n"
        "--repeat, --time-name or --no-clobber, the name of each file written is printed on standard\n"
        "output.\n\n"
        "options:\n%s"
        "  --timeout SECONDS\n"
        "                give up when the device has sent nothing for SECONDS (exit status 1),\n"
        "                or with --wait when the port has not come for as long; a decimal number\n"
        "                above 0 and at most 86400, such as 10 or 2.5; without it the download\n"
        "                waits until Ctrl+C. With --repeat it ends the loop\n"
        "%s"
        "  --repeat      download sheet after sheet, %s: each is saved as it\n"
        "                comes and its name printed; a sheet that fails is reported with its time\n"
        "                and the next one is awaited; a sheet in progress at the stop is not\n"
        "                written. Exit status 0 when no sheet failed, 1 when one did or when the\n"
        "                port could not be opened (without --wait, a port that went away)\n"
        "  --allow-empty\n"
        "                save a sheet without cells from the device over a FILE that holds\n"
        "                something too\n"
        "%s%s%s",
        kPortHelp, kWaitHelp, kRepeatEnd, kNamesHelp, kTraceHelp, kCommonHelp);
}

void PrintUploadHelp() {
    std::printf("usage: velmor upload [--port PORT] [--trace FILE] [--quiet] [--allow-empty] [--wait]\n"
                "                     [--timeout SECONDS] [--] FILE|-\n\n"
                "Loads FILE into a fresh sheet as the window's Open would and sends it to the device as the\n"
                "window's Upload would, at the device's pace (about 1 s, then 50 ms a cell). Ctrl+C ends\n"
                "the upload at once, with nothing more sent; while FILE is still read, nothing at all.\n"
                "With - as FILE the sheet is read\n"
                "%s"
                "A sheet of more than 65535 columns or rows is refused before the port is opened.\n\n"
                "options:\n%s%s"
                "  --allow-empty\n"
                "                send an empty input too: the device then holds an empty sheet. Without\n"
                "                it an empty FILE, or a pipe whose command failed and wrote nothing, is\n"
                "                refused and nothing is sent\n"
                "%s"
                "  --timeout SECONDS\n"
                "                with --wait, give up when the port has not come within SECONDS\n"
                "%s",
                kStandardInputHelp, kPortHelp, kTraceHelp, kWaitHelp, kCommonHelp);
}

void PrintPortsHelp() {
#ifdef _WIN32
    std::fputs(R"(usage: velmor ports

Lists the serial ports of this machine, one a line: the port's name (COM3), what the device
says it is, and whether you may use it now. Windows tells whether another program holds a
port only when it is opened, which this list never does. Any name can be given to --port.
With no ports found it prints nothing and says so on standard error.
)",
               stdout);
#else
    std::fputs(R"(usage: velmor ports

Lists the serial ports of this machine, one a line: the device path, its stable name under
/dev/serial/by-id (or -), what the device says it is, and whether you may use it now
(usable, in use, or permission denied). Without root, a port that another user's program
holds open without a lock cannot be seen: it shows as "usable unless another user's program
holds it". Either path can be given to --port.
With no ports found it prints nothing and says so on standard error.
)",
               stdout);
#endif
}

void PrintSimHelp() {
    std::fputs(R"(usage: velmor sim [--sheet FILE] [--save FILE] [--no-pace] [--fault KIND] [--number]

Starts a simulated Velmor on a new pseudo-terminal and prints its path. Point the window or
'velmor download/upload' at it with VELMOR_COM1=PATH (or --port PATH). The device answers a
download with its sheet and keeps each upload as its new sheet. Runs until Ctrl+C.

options:
  --sheet FILE  the sheet to serve (default: a small built-in sample)
  --save FILE   also write every sheet that arrives to FILE
  --no-pace     send as fast as the pseudo-terminal takes it, not at 9600 baud
  --fault KIND  misbehave: silence, garbage, bad-count, long-item, or hangup:K
                (hang up after K items of a download)
  --number      put the number of each sheet sent, 1, 2, 3 ..., in its first cell, so
                that the sheets of a repeated download can be told apart
  --help        this text

Exit status: 0 stopped with Ctrl+C (or after a hangup fault has hung up), 1 failed,
2 wrong usage.
)",
               stdout);
}

} // namespace velmor::cli
