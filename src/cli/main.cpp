// texora-cli: the command-line driver of the core, for scripts and pipelines. It starts from the
// built-in settings and never reads or writes the user's settings store. This file only finds
// the command and hands it its arguments; each command lives in its own file of src/cli.

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/output_stream.h"

namespace {

struct TCommand {
    const char* Name;
    int (*Run)(std::span<const std::string> args, const TCommandContext& context);
};

constexpr TCommand kCommands[] = {
    {"info", RunInfo}, {"source", RunSource},     {"dump", RunDump},
    {"bake", RunBake}, {"template", RunTemplate}, {"align", RunAlign},
};

int Dispatch(std::vector<std::string> args, TCommandContext& context)
{
    // --help after any command, even an unknown one, or with a bad --threads, shows the help.
    const bool help = std::find(args.begin(), args.end(), "--help") != args.end();
    context.Threads = help ? 0 : TakeThreadsOption(args);
    if (args.empty())
        throw UsageError{"no command given"};
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        PrintHelp(context.Out);
        return FinishOutput(context, kExitSuccess);
    }
    if (command == "--version") {
        PrintVersion(context.Out);
        return FinishOutput(context, kExitSuccess);
    }
    if (help) {
        PrintHelp(context.Out);
        return FinishOutput(context, kExitSuccess);
    }
    for (const TCommand& entry : kCommands)
        if (command == entry.Name)
            return entry.Run(args, context);
    throw UsageError{"unknown command '" + command + "'"};
}

int Run(std::vector<std::string> args, TCommandContext& context)
{
    try {
        return Dispatch(std::move(args), context);
    } catch (const UsageError& e) {
        return ReportUsageError(context.Err, e.Message);
    } catch (const std::bad_alloc&) {
        context.Err << "texora-cli: not enough memory\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        context.Err << "texora-cli: " << TerminalText(e.what()) << "\n";
        return kExitFailure;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Standard output through a buffer of its own, so that the reason of a failed write is kept
    // and the close is checked too; the commands flush and check it themselves (FinishOutput).
    TFdOutputBuffer buffer(STDOUT_FILENO, ::isatty(STDOUT_FILENO) != 0);
    std::ostream out(&buffer);
    TCommandContext context{out, std::cerr, 0, ::isatty(STDERR_FILENO) != 0};
    const int status = Run(std::vector<std::string>(argv + 1, argv + argc), context);
    const bool reported = !out.good();
    if (!buffer.Close() && !reported) {
        context.Err << "texora-cli: cannot write the output (" << OutputFailureReason(out) << ")\n";
        return status == kExitSuccess ? kExitFailure : status;
    }
    return status;
}
