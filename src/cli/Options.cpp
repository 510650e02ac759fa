#include "cli/Options.h"

#include "cli/Cli.h"

#include <getopt.h>

namespace velmor::cli {

ParsedOptions ParseOptions(const std::vector<std::string> &args, std::initializer_list<KnownOption> known) {
    // getopt_long wants the program's name first and may reorder what follows.
    std::vector<std::string> words{"velmor"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // A leading ':' reports a missing value apart from an unknown option; getopt itself prints
    // nothing, so that every message reads as the program's own.
    std::string letters = ":";
    std::vector<option> longOptions;
    std::vector<std::pair<int, const KnownOption *>> byValue;
    for (const KnownOption &wanted : known) {
        // Options without a letter are told apart by values beyond every character.
        const int value = wanted.letter ? wanted.letter : 256 + static_cast<int>(byValue.size());
        byValue.emplace_back(value, &wanted);
        longOptions.push_back(
            {wanted.name, wanted.takesValue ? required_argument : no_argument, nullptr, value});
        if (wanted.letter)
            letters += std::string(1, wanted.letter) + (wanted.takesValue ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    const auto find = [&](int value) -> const KnownOption * {
        for (const auto &[v, wanted] : byValue)
            if (v == value)
                return wanted;
        return nullptr;
    };

    ParsedOptions parsed;
    opterr = 0;
    optind = 0; // starts afresh, should the program ever parse twice
    const int argc = static_cast<int>(words.size());
    for (;;) {
        const int value = getopt_long(argc, argv.data(), letters.c_str(), longOptions.data(), nullptr);
        if (value == -1)
            break;
        const std::string given = argv[optind - 1];
        // A short option that is unknown may stand among others ("-qx"): name the letter.
        if (value == '?' && optopt > 0 && optopt < 256 && !given.starts_with("--"))
            throw UsageError{"unknown option -" + std::string(1, static_cast<char>(optopt))};
        if (value == '?')
            throw UsageError{"unknown option " + given};
        const KnownOption *wanted = find(value == ':' ? optopt : value);
        if (value == ':')
            throw UsageError{(wanted ? "--" + std::string(wanted->name) : given) + " needs a value"};
        parsed.options.emplace_back(wanted->name, optarg ? optarg : "");
    }
    for (int i = optind; i < argc; ++i)
        parsed.operands.emplace_back(argv[i]);
    return parsed;
}

std::string NonEmpty(const std::string &what, const std::string &name) {
    if (name.empty())
        throw UsageError{what + " is an empty name"};
    return name;
}

} // namespace velmor::cli
