#include "cli/Cli.h"

#include "platform/Printable.h"
#include "platform/StandardStreams.h"
#include "sheet/FileErrorText.h"
#include "sheet/SheetFile.h"

#include <cerrno>
#include <cstdio>

namespace velmor::cli {

std::string MessageLine(std::string_view text, std::string_view who) {
    return std::string(who) + ": " + Printable(text) + "\n";
}

void Say(std::string_view text, std::string_view who) {
    std::fputs(MessageLine(text, who).c_str(), stderr);
}

std::string StandardOutputFailure(int error) {
    if (ClosedAtStart(1))
        return "it is closed";
    if (error == EPIPE)
        return "nobody reads it: the reader of the pipe has gone";
    return DescribeFileError(SheetFileError("", error));
}

bool StandardOutputWritten() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    // A write that failed while the text went out, before this flush, left no errno to tell.
    const int error = flushed || errno == 0 ? EIO : errno;
    if (flushed && !std::ferror(stdout))
        return true;
    std::clearerr(stdout);
    Say("cannot write standard output: " + StandardOutputFailure(error));
    return false;
}

} // namespace velmor::cli
