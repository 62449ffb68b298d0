/*
 * Builds the runtime's options in stages: a table-driven parser walks argv, the configuration file
 * fills the values still empty, and defaults come last. One option table serves the help text, the
 * lookup of names and the decision whether a value is expected. While parsing, an empty optional
 * means "go on", and a CommandLine inside it means that the program is to end with that text.
 */
#include "platform/config/command_line.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace platform {

namespace {

enum class Key { help, verbose, user, group, balancerHost, balancerPort };

struct OptionSpec {
    Key key;
    char shortName;  // '\0' when there is only the long form
    std::string_view longName;
    std::string_view valueName;  // empty when the option takes no value
    std::string_view description;
};

// Adding an option takes a row here, a Key and a case in apply(); the help lists the rows in this
// order.
constexpr std::array OPTIONS{
    OptionSpec{Key::help, 'h', "help", "", "Print this help and exit."},
    OptionSpec{Key::verbose, 'v', "verbose", "",
               "More of the runtime's console messages: diagnostic;\n"
               "-vv debug, -vvv detailed debug, -vvvv trace."},
    OptionSpec{Key::user, '\0', "user", "NAME|ID", "As root, switch to this user before serving."},
    OptionSpec{Key::group, '\0', "group", "NAME|ID",
               "As root, switch to this group before serving\n"
               "(default: the user's own group)."},
    OptionSpec{Key::balancerHost, '\0', "balancer-host", "HOST",
               "Serve on a port the kernel picks and register it\n"
               "with the HAProxy runtime API on HOST."},
    OptionSpec{Key::balancerPort, '\0', "balancer-port", "PORT", "Port of that runtime API (default 9999)."},
};

constexpr int MAX_VERBOSITY = 4;
// Fits the longest entry exactly: two spaces, four for the missing short form, the 20 characters
// of "--balancer-host HOST" and a gap of two make 28.
constexpr std::size_t DESCRIPTION_COLUMN = 28;

std::string optionList(std::string_view program)
{
    std::string text = "Usage: " + std::string(program) + " <options>\n\nOptions:\n";
    for (const auto& option : OPTIONS) {
        std::string flags = option.shortName ? std::string{'-', option.shortName} + ", " : "    ";
        flags += "--" + std::string(option.longName);
        if (!option.valueName.empty())
            flags += " " + std::string(option.valueName);
        std::string line = "  " + flags;
        // Pads to the column, or by two spaces where the flags are longer: "  -h, --help" has 12
        // characters and gets 16 spaces.
        line.resize(std::max(DESCRIPTION_COLUMN, line.size() + 2), ' ');
        // Continuation lines of a description start in the description column too.
        for (char c : option.description) {
            line.push_back(c);
            if (c == '\n')
                line.append(DESCRIPTION_COLUMN, ' ');
        }
        text += line + "\n";
    }
    text += "\nOptions not given here are taken from the first of ./webstek.json,\n"
            "~/.webstek.json and /etc/webstek.json that exists.\n";
    return text;
}

const OptionSpec* findLong(std::string_view name)
{
    for (const auto& option : OPTIONS)
        if (option.longName == name)
            return &option;
    return nullptr;
}

// Options without a short form hold '\0', which cannot match: argv strings end at that character,
// so it never comes up in a bundle.
const OptionSpec* findShort(char name)
{
    for (const auto& option : OPTIONS)
        if (option.shortName == name)
            return &option;
    return nullptr;
}

std::optional<std::uint16_t> portNumber(std::string_view text)
{
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must use up the whole text, so "80x" fails, as do "", "+80" and " 80". 70000 fits
    // into unsigned and is stopped by the range test, before the cast would turn it into 4464.
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Walks the arguments in order; the first that asks to end (help, an argument not
// understood) decides the outcome.
class Parser {
public:
    Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    // An empty result means: serve with given().
    std::optional<CommandLine> run()
    {
        // The index is a member because longOption() moves it on when it takes the next argument
        // as a value. argv[0] is the program and is skipped.
        for (index_ = 1; index_ < argc_; ++index_) {
            std::string_view argument = argv_[index_];
            // A lone "-" and an empty argument count as unrecognized; a bare "--" reaches
            // longOption() and finds no option with an empty name.
            auto ending = argument.starts_with("--") ? longOption(argument)
                          : argument.size() > 1 && argument[0] == '-' ? shortOptions(argument)
                                                                      : unrecognized(argument);
            if (ending)
                return ending;
        }
        return std::nullopt;
    }

    const GivenOptions& given() const { return given_; }

private:
    // Accepts "--user=bob" and "--user bob" alike. Only the first "=" separates, so a value may
    // contain more of them. In the second form the next argument is taken as it stands, even if it
    // begins with a dash.
    std::optional<CommandLine> longOption(std::string_view argument)
    {
        std::string_view name = argument.substr(2);
        std::optional<std::string_view> value;
        if (auto equals = name.find('='); equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionSpec* option = findLong(name);
        if (!option || (value && option->valueName.empty()))
            return unrecognized(argument);
        if (!option->valueName.empty() && !value) {
            if (index_ + 1 == argc_)
                return missingValue(argument);
            value = argv_[++index_];
        }
        return apply(*option, argument, value.value_or(""));
    }

    // A bundle of flags without values, as in -vvv or -vh.
    std::optional<CommandLine> shortOptions(std::string_view argument)
    {
        // The whole bundle is checked before a flag takes effect: "-hx" reports an error instead
        // of printing the help. The second pass can therefore use findShort() without a null test.
        for (char name : argument.substr(1)) {
            const OptionSpec* option = findShort(name);
            if (!option || !option->valueName.empty())
                return unrecognized(argument);
        }
        for (char name : argument.substr(1))
            if (auto ending = apply(*findShort(name), argument, ""))
                return ending;
        return std::nullopt;
    }

    std::optional<CommandLine> apply(const OptionSpec& option, std::string_view argument, std::string_view value)
    {
        // Catches "--user=" and an empty next argument, which did supply a value, but one of no
        // length.
        if (!option.valueName.empty() && value.empty())
            return missingValue(argument);
        switch (option.key) {
        case Key::help: return ending(optionList(program()), "");
        // Counts occurrences: -v -vv gives 3. The value stays empty without a -v, which leaves
        // room for the file's.
        case Key::verbose:
            // More than four asks for nothing beyond trace.
            given_.verbosity = std::min(given_.verbosity.value_or(0) + 1, MAX_VERBOSITY);
            break;
        case Key::user: given_.user = std::string(value); break;
        case Key::group: given_.group = std::string(value); break;
        case Key::balancerHost: given_.balancerHost = std::string(value); break;
        case Key::balancerPort:
            given_.balancerPort = portNumber(value);
            if (!given_.balancerPort)
                return usageError("Invalid value for command line option --" + std::string(option.longName) + ": " +
                                  std::string(value) + " (a port number from 1 to 65535 is expected)");
            break;
        }
        return std::nullopt;
    }

    std::optional<CommandLine> unrecognized(std::string_view argument)
    {
        return usageError("Unrecognized command line option: " + std::string(argument));
    }

    std::optional<CommandLine> missingValue(std::string_view argument)
    {
        return usageError("Missing value for command line option: " + std::string(argument));
    }

    std::optional<CommandLine> usageError(const std::string& message)
    {
        return ending("", message + "\n\n" + optionList(program()));
    }

    static CommandLine ending(std::string output, std::string errorOutput)
    {
        CommandLine result;
        result.action = CommandLine::Action::exit;
        result.output = std::move(output);
        result.errorOutput = std::move(errorOutput);
        return result;
    }

    std::string_view program() const { return argc_ > 0 && argv_[0] && *argv_[0] ? argv_[0] : "webstek"; }

    int argc_;
    const char* const* argv_;
    int index_ = 1;
    GivenOptions given_;
};

// The command line wins over the configuration file.
template <class T>
void fillIn(std::optional<T>& fromCommandLine, std::optional<T>& fromFile)
{
    // A value already present wins outright, verbosity included: -v with "verbose": 3 in the file
    // gives 1, not 4.
    if (!fromCommandLine)
        fromCommandLine = std::move(fromFile);
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, const std::vector<std::filesystem::path>& configFiles)
{
    Parser parser(argc, argv);
    // Help and usage errors return before the file is looked for, so a broken file cannot keep the
    // help from being shown.
    if (auto ending = parser.run())
        return *std::move(ending);

    GivenOptions given = parser.given();
    if (auto path = findConfigFile(configFiles)) {
        GivenOptions file = readConfigFile(*path);
        fillIn(given.verbosity, file.verbosity);
        fillIn(given.user, file.user);
        fillIn(given.group, file.group);
        fillIn(given.balancerHost, file.balancerHost);
        fillIn(given.balancerPort, file.balancerPort);
    }

    CommandLine result;
    result.options.verbosity = given.verbosity.value_or(0);
    result.options.user = std::move(given.user);
    result.options.group = std::move(given.group);
    result.options.balancerHost = std::move(given.balancerHost);
    // Options holds a plain number here, so its 9999 stays unless one of the sources gave a port.
    if (given.balancerPort)
        result.options.balancerPort = *given.balancerPort;
    return result;
}

console::Level consoleThreshold(int verbosity)
{
    // The default case covers both ends: below 0 counts as 0, above 3 means trace.
    switch (verbosity) {
    case 0: return console::Level::info;
    case 1: return console::Level::diagnostic;
    case 2: return console::Level::debug;
    case 3: return console::Level::detailedDebug;
    default: return verbosity < 0 ? console::Level::info : console::Level::trace;
    }
}

}  // namespace platform
