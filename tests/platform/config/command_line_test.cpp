/*
 * Checks how command-line arguments and JSON configuration files turn into the options the server
 * runs with. The parse helper builds an argument vector and hands it to parseCommandLine, whose
 * result either asks to serve with options filled in or asks to exit with text for one of two
 * outputs. A bad configuration file comes back as a ConfigError instead. The ConfigFile fixture
 * supplies a temporary directory where a test writes the candidate files that it passes on in
 * search order. The last test changes HOME for the whole process and has to put it back.
 */
#include "platform/config/command_line.hpp"

#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using platform::CommandLine;
using platform::ConfigError;
using platform::parseCommandLine;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Takes the arguments by value because the program name is inserted in front of them. The pointers
// collected below refer to these very strings, so the vector must not change once that loop has
// begun.
CommandLine parse(std::vector<std::string> arguments, const std::vector<fs::path>& configFiles = {})
{
    arguments.insert(arguments.begin(), "webstek");
    std::vector<const char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    // The terminating null is not counted in argc: {"-v"} gives argc 2 and three pointers, as
    // argv[argc] is null for main.
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(arguments.size()), argv.data(), configFiles);
}

// One row of arguments with the options they must produce. An empty optional means the option was
// not given, which differs from an empty string; the port has no such state and shows its default,
// 9999.
struct ServeCase {
    std::vector<std::string> arguments;
    int verbosity;
    std::optional<std::string> user, group, balancerHost;
    std::uint16_t balancerPort;
};

TEST(CommandLine, OptionsToServeWith)
{
    // Counting stops at 4, so six v's give the same result as four, and short and long forms add
    // up: -v --verbose -v is 3. A repeated option keeps its last value. An option that needs a
    // value takes the next argument whatever it looks like, so --user --help names a user "--help"
    // and prints no help.
    const ServeCase cases[] = {
        {{}, 0, {}, {}, {}, 9999},
        {{"-v"}, 1, {}, {}, {}, 9999},
        {{"-vv"}, 2, {}, {}, {}, 9999},
        {{"-vvv"}, 3, {}, {}, {}, 9999},
        {{"-vvvv"}, 4, {}, {}, {}, 9999},
        {{"-vvvvvv"}, 4, {}, {}, {}, 9999},
        {{"-v", "--verbose", "-v"}, 3, {}, {}, {}, 9999},
        {{"--user", "nobody", "--group", "nogroup"}, 0, "nobody", "nogroup", {}, 9999},
        {{"--user=65534", "--group=65534"}, 0, "65534", "65534", {}, 9999},
        {{"--user", "a", "--user", "b"}, 0, "b", {}, {}, 9999},
        {{"--user", "--help"}, 0, "--help", {}, {}, 9999},
        {{"--balancer-host", "lb.example", "--balancer-port", "8404"}, 0, {}, {}, "lb.example", 8404},
        {{"--balancer-host=10.0.0.1", "--balancer-port=65535"}, 0, {}, {}, "10.0.0.1", 65535},
        {{"--balancer-host", "lb"}, 0, {}, {}, "lb", 9999},
    };
    for (const auto& c : cases) {
        std::string name = ::testing::PrintToString(c.arguments);
        CommandLine result = parse(c.arguments);
        // Fatal, since the options of a result that asks to exit are not worth comparing. The
        // error output in the message tells why the row was refused.
        ASSERT_EQ(result.action, CommandLine::Action::serve) << name << result.errorOutput;
        EXPECT_EQ(result.output, "") << name;
        EXPECT_EQ(result.errorOutput, "") << name;
        EXPECT_EQ(result.options.verbosity, c.verbosity) << name;
        EXPECT_EQ(result.options.user, c.user) << name;
        EXPECT_EQ(result.options.group, c.group) << name;
        EXPECT_EQ(result.options.balancerHost, c.balancerHost) << name;
        EXPECT_EQ(result.options.balancerPort, c.balancerPort) << name;
    }
}

TEST(CommandLine, HelpListsEveryOptionWithItsDescription)
{
    // The unknown option after the flag must go unnoticed, which shows that parsing ends at the
    // help flag. The clusters -vh and -hv show that help is found at either place among joined
    // short letters.
    for (const char* flag : {"-h", "--help", "-vh", "-hv"}) {
        CommandLine result = parse({flag, "--no-such-option"});
        ASSERT_EQ(result.action, CommandLine::Action::exit) << flag;
        EXPECT_EQ(result.errorOutput, "") << flag;
        EXPECT_TRUE(result.output.starts_with("Usage: webstek <options>\n\n")) << result.output;
    }
    std::string help = parse({"--help"}).output;
    // These are searched for as exact text, so the column widths and line breaks are fixed here,
    // while the order of the options is not. The --group and --balancer-host entries stop at the
    // end of their first line.
    for (const char* line : {"  -h, --help                Print this help and exit.\n",
                             "  -v, --verbose             More of the runtime's console messages: diagnostic;\n"
                             "                            -vv debug, -vvv detailed debug, -vvvv trace.\n",
                             "      --user NAME|ID        As root, switch to this user before serving.\n",
                             "      --group NAME|ID       As root, switch to this group before serving\n",
                             "      --balancer-host HOST  Serve on a port the kernel picks and register it\n",
                             "      --balancer-port PORT  Port of that runtime API (default 9999).\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line << "\nin\n" << help;
}

TEST(CommandLine, HelpNamesTheProgramAsStarted)
{
    // Calls the parser directly because parse puts "webstek" first. The count of 2 covers the path
    // and --help but not the null.
    const char* argv[] = {"/opt/site/bin/webstek", "--help", nullptr};
    EXPECT_TRUE(parseCommandLine(2, argv, {}).output.starts_with("Usage: /opt/site/bin/webstek <options>\n"));
}

TEST(CommandLine, ArgumentsNotUnderstoodEndWithTheFirstOfThemAndTheOptionList)
{
    // The message names the first argument that was not understood, so a later --help does not
    // rescue the line. Names must match in full and in case: --use and --USER are both unknown. A
    // bad letter in a cluster reports the whole cluster, -vx. A missing value repeats the argument
    // as typed, hence --group= with its equals sign, and an empty string counts as missing. The
    // port cases sit just outside 1 to 65535 or carry a stray character.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--no-such-option", "--help"}, "Unrecognized command line option: --no-such-option"},
        {{"serve"}, "Unrecognized command line option: serve"},
        {{"-v", "extra", "other"}, "Unrecognized command line option: extra"},
        {{"-x"}, "Unrecognized command line option: -x"},
        {{"-vx"}, "Unrecognized command line option: -vx"},
        {{"-"}, "Unrecognized command line option: -"},
        {{"--"}, "Unrecognized command line option: --"},
        {{"--help=yes"}, "Unrecognized command line option: --help=yes"},
        {{"--verbose=2"}, "Unrecognized command line option: --verbose=2"},
        {{"--use", "nobody"}, "Unrecognized command line option: --use"},
        {{"--USER", "nobody"}, "Unrecognized command line option: --USER"},
        {{"--user"}, "Missing value for command line option: --user"},
        {{"--group="}, "Missing value for command line option: --group="},
        {{"--balancer-host", ""}, "Missing value for command line option: --balancer-host"},
        {{"--balancer-port", "0"}, "Invalid value for command line option --balancer-port: 0"},
        {{"--balancer-port=65536"}, "Invalid value for command line option --balancer-port: 65536"},
        {{"--balancer-port", "80a"}, "Invalid value for command line option --balancer-port: 80a"},
        {{"--balancer-port", "-1"}, "Invalid value for command line option --balancer-port: -1"},
    };
    // Taken from the help output, so rewording an option changes one test and not this one.
    std::string optionList = parse({"--help"}).output;
    for (const auto& [arguments, message] : cases) {
        CommandLine result = parse(arguments);
        ASSERT_EQ(result.action, CommandLine::Action::exit) << message;
        EXPECT_EQ(result.output, "") << message;
        // Only the beginning of the first line is compared with the row, then that same line is
        // used to rebuild the entire error output: the line, a blank line, and the option list.
        // Text missing or added after the first line therefore fails.
        std::string firstLine = result.errorOutput.substr(0, result.errorOutput.find('\n'));
        EXPECT_TRUE(firstLine.starts_with(message)) << result.errorOutput;
        EXPECT_EQ(result.errorOutput, firstLine + "\n\n" + optionList);
    }
}

TEST(CommandLine, VerbosityLowersTheConsoleThresholdStepByStep)
{
    using platform::console::Level;
    // Indexed by verbosity, so 0 gives info and 4 gives trace. Reordering the entries changes what
    // is expected.
    const Level expected[] = {Level::info, Level::diagnostic, Level::debug, Level::detailedDebug, Level::trace};
    for (int verbosity = 0; verbosity < 5; ++verbosity)
        EXPECT_EQ(platform::consoleThreshold(verbosity), expected[verbosity]) << verbosity;
}

// Google Test creates a new fixture object for each test, so files written by one test are not
// candidates in another.
class ConfigFile : public ::testing::Test {
protected:
    // Returns the full path, ready to be passed as a candidate. Callers that loop reuse one name
    // and depend on the new contents replacing the old.
    fs::path write(const std::string& name, std::string_view contents)
    {
        directory.write(name, contents);
        return directory.path() / name;
    }

    // Runs with the file as the only candidate and returns the error.
    std::string errorFor(std::string_view contents)
    {
        // Uses one fixed name because the tests build the expected message from that same path. An
        // exception other than ConfigError is not caught here and fails the test by itself.
        fs::path file = write("webstek.json", contents);
        try {
            parse({}, {file});
        } catch (const ConfigError& e) {
            return e.what();
        }
        // FAIL() would not compile here: it returns without a value, and this method returns a
        // string.
        ADD_FAILURE() << "no error for " << contents;
        return {};
    }

    TempDir directory;
};

TEST_F(ConfigFile, TheFirstFileFoundSuppliesTheValues)
{
    // Never written, so its place at the head of the list shows that a missing candidate is passed
    // over without an error.
    fs::path missing = directory.path() / "absent.json";
    fs::path first = write("first.json", R"({"verbose": 2, "user": "nobody", "group": 65534})");
    fs::path second = write("second.json", R"({"balancer-host": "lb", "balancer-port": 8404})");

    CommandLine result = parse({}, {missing, first, second});
    ASSERT_EQ(result.action, CommandLine::Action::serve);
    EXPECT_EQ(result.options.verbosity, 2);
    EXPECT_EQ(result.options.user, "nobody");
    // A numeric id in the file arrives as text, the same form the command line gives.
    EXPECT_EQ(result.options.group, "65534");
    // The second file does set this key. An empty value here shows that the search ends with the
    // first file found and that files are not merged.
    EXPECT_EQ(result.options.balancerHost, std::nullopt);

    // The same files in the other order give the other values, so position in the list decides and
    // not the contents.
    result = parse({}, {missing, second, first});
    EXPECT_EQ(result.options.balancerHost, "lb");
    EXPECT_EQ(result.options.balancerPort, 8404);
    EXPECT_EQ(result.options.user, std::nullopt);
}

TEST_F(ConfigFile, TheCommandLineWins)
{
    fs::path file = write("webstek.json", R"({"verbose": 3, "user": "www-data", "group": "www-data",
                                             "balancer-host": "lb", "balancer-port": 8404})");
    // A single -v against 3 in the file gives 1, not 4: the command line replaces the file's
    // verbosity and does not add to it. Group and host, absent from the arguments, still come from
    // the file.
    CommandLine result = parse({"-v", "--user", "nobody", "--balancer-port", "9000"}, {file});
    EXPECT_EQ(result.options.verbosity, 1);
    EXPECT_EQ(result.options.user, "nobody");
    EXPECT_EQ(result.options.group, "www-data");
    EXPECT_EQ(result.options.balancerHost, "lb");
    EXPECT_EQ(result.options.balancerPort, 9000);
}

TEST_F(ConfigFile, AnEmptyObjectChangesNothing)
{
    CommandLine result = parse({}, {write("webstek.json", "{}")});
    EXPECT_EQ(result.options.verbosity, 0);
    EXPECT_EQ(result.options.balancerPort, 9999);
}

TEST_F(ConfigFile, InvalidJsonNamesTheFile)
{
    // An unclosed object, an empty file, text that is not JSON, and a trailing comma.
    for (std::string_view contents : {"{\"verbose\": 2", "", "verbose = 2", "{\"user\": \"nobody\",}"}) {
        std::string expected = "Failed to parse config file " + (directory.path() / "webstek.json").string() + ". ";
        std::string error = errorFor(contents);
        EXPECT_TRUE(error.starts_with(expected)) << error;
        // Something must follow the prefix, but its wording is left open.
        EXPECT_GT(error.size(), expected.size()) << "no reason given";
    }
}

TEST_F(ConfigFile, UnknownKeysAndWrongTypesAreErrorsNamingFileAndKey)
{
    // Keys are case-sensitive, so "Verbose" is unknown even next to a valid "verbose". Values are
    // not converted: "2", 1.5 and true are no verbosity, and null does not mean that an option is
    // unset. The last row is valid JSON of the wrong shape and has no key to name.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"port": 80})", "unknown key \"port\""},
        {R"({"verbose": 1, "Verbose": 2})", "unknown key \"Verbose\""},
        {R"({"verbose": "2"})", "\"verbose\" must be a whole number from 0 to 4"},
        {R"({"verbose": 5})", "\"verbose\" must be a whole number from 0 to 4"},
        {R"({"verbose": -1})", "\"verbose\" must be a whole number from 0 to 4"},
        {R"({"verbose": 1.5})", "\"verbose\" must be a whole number from 0 to 4"},
        {R"({"verbose": true})", "\"verbose\" must be a whole number from 0 to 4"},
        {R"({"user": true})", "\"user\" must be a name or a numeric id"},
        {R"({"user": ""})", "\"user\" must be a name or a numeric id"},
        {R"({"group": -3})", "\"group\" must be a name or a numeric id"},
        {R"({"group": ["a"]})", "\"group\" must be a name or a numeric id"},
        {R"({"balancer-host": 10})", "\"balancer-host\" must be a host name or address"},
        {R"({"balancer-host": null})", "\"balancer-host\" must be a host name or address"},
        {R"({"balancer-port": "9999"})", "\"balancer-port\" must be a port number from 1 to 65535"},
        {R"({"balancer-port": 0})", "\"balancer-port\" must be a port number from 1 to 65535"},
        {R"({"balancer-port": 65536})", "\"balancer-port\" must be a port number from 1 to 65535"},
        {R"(["verbose"])", "the contents must be a JSON object"},
    };
    for (const auto& [contents, problem] : cases) {
        std::string error = errorFor(contents);
        // Position 0 means the message starts with the file's path. The wording differs from the
        // parse failure above, because here the JSON itself could be read.
        EXPECT_EQ(error.find("Config file " + (directory.path() / "webstek.json").string() + ": "), 0u) << error;
        EXPECT_NE(error.find(problem), std::string::npos) << contents << " gave " << error;
    }
}

TEST_F(ConfigFile, AFileThatCannotBeReadIsAnError)
{
    // Writing a file below "webstek.json" turns that name into a directory, which exists but
    // cannot be read as a file.
    directory.write("webstek.json/inside", "{}");
    try {
        parse({}, {directory.path() / "webstek.json"});
        FAIL() << "a directory was read as the configuration file";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to read config file " + (directory.path() / "webstek.json").string() + ": it is a directory");
    }
}

TEST_F(ConfigFile, IsNotReadWhenTheProgramEndsWithoutServing)
{
    // The contents act as a detector: reading them raises ConfigError, as the last line of the
    // test confirms. The two calls that return normally therefore never parsed the file.
    fs::path file = write("webstek.json", "not json");
    EXPECT_EQ(parse({"--help"}, {file}).action, CommandLine::Action::exit);
    EXPECT_EQ(parse({"--bogus"}, {file}).action, CommandLine::Action::exit);
    EXPECT_THROW(parse({}, {file}), ConfigError);
}

TEST(ConfigFileCandidates, WorkingDirectoryThenHomeThenSystem)
{
    // Copied into a string at once, because the pointer from getenv may stop being valid when
    // setenv changes the variable.
    const char* savedHome = std::getenv("HOME");
    std::optional<std::string> home = savedHome ? std::optional<std::string>(savedHome) : std::nullopt;

    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(platform::configFileCandidates(),
              (std::vector<fs::path>{fs::current_path() / "webstek.json", "/home/someone/.webstek.json",
                                     "/etc/webstek.json"}));
    ::unsetenv("HOME");
    // Without HOME the middle candidate is left out altogether; it does not become a path at the
    // file system's root.
    EXPECT_EQ(platform::configFileCandidates(),
              (std::vector<fs::path>{fs::current_path() / "webstek.json", "/etc/webstek.json"}));

    // If HOME was not set at the start, the unsetenv above has already restored that state. The
    // checks before this are non-fatal, so a mismatch does not skip the restoring.
    if (home)
        ::setenv("HOME", home->c_str(), 1);
}

}  // namespace
