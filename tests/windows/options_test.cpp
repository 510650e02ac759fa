#include "cli/Cli.h"
#include "cli/Options.h"

#include <gtest/gtest.h>

using namespace velmor::cli;

// MinGW's getopt_long reads the command line as glibc's does.
TEST(OptionsOnWindows, OptionsStandAnywhereAndDoubleDashEndsThem) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::vector<std::string> args;
        Pairs options;
        std::vector<std::string> operands;
    } cases[] = {
        {{"--port=COM3", "a.csv"}, {{"port", "COM3"}}, {"a.csv"}},
        {{"a.csv", "--port", "\\\\.\\COM12", "-q"}, {{"port", "\\\\.\\COM12"}, {"quiet", ""}}, {"a.csv"}},
        {{"--", "--port"}, {}, {"--port"}},
        {{"C:\\sheets\\b.csv"}, {}, {"C:\\sheets\\b.csv"}},
    };
    for (const auto &c : cases) {
        const ParsedOptions parsed = ParseOptions(c.args, {{"port", true}, {"quiet", false, 'q'}});
        EXPECT_EQ(parsed.options, c.options);
        EXPECT_EQ(parsed.operands, c.operands);
    }
    for (const std::vector<std::string> &wrong : {std::vector<std::string>{"--colour"}, {"--port"}}) {
        EXPECT_THROW(ParseOptions(wrong, {{"port", true}, {"quiet", false, 'q'}}), UsageError);
        // getopt_long starts afresh at every call.
        EXPECT_NO_THROW(ParseOptions({"--port", "COM1"}, {{"port", true}}));
    }
}
