#include "cli/command_support.h"

#include <new>

#include "cli/cli_progress.h"
#include "cli/options.h"
#include "session/settings.h"

// Text that may come from a file (a reader's message, a save notice) is printed as a C string,
// up to any NUL it holds, so the messages stay what they have always been.

int ReportUsageError(std::ostream& err, const std::string& message)
{
    err << "texora-cli: " << message << "\nTry 'texora-cli --help' for more information.\n";
    return kExitUsage;
}

int RunGuarded(const TCommandContext& context, const std::function<int(TRunState& run)>& body)
{
    TRunState run;
    try {
        return body(run);
    } catch (const UsageError& e) {
        return ReportUsageError(context.Err, e.Message);
    } catch (const std::bad_alloc&) {
        // Whatever the command held is freed by now, so the message can still be made.
        context.Err << "texora-cli: " << run.Subject << (run.Subject.empty() ? "" : ": ") << "not enough memory\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        context.Err << "texora-cli: " << e.what() << "\n";
        return kExitFailure;
    }
}

TSession StartSession(const TCommandContext& context)
{
    TSession session;
    ClampSettings(session.Settings);
    session.Settings.Threads = context.Threads;
    return session;
}

TLoadReport OpenObject(TSession& session, const std::optional<std::string>& file, bool withTextures, bool fallback,
                       const TCommandContext& context, TRunState& run)
{
    StderrProgress progress("Loading", context.Err, context.ShowProgress);
    TLoadReport report;
    run.Subject = file.value_or("the default sphere");
    if (file) {
        report = withTextures ? OpenObjectFile(session, *file, progress) : LoadObjectFile(session, *file, progress);
        if (report.DefaultSphere) {
            // The COLLADA reader's lines end in CR LF, as the window's message box wants them.
            std::string problem = report.Read.Message;
            for (std::size_t at; (at = problem.find("\r\n")) != std::string::npos;)
                problem.replace(at, 2, "\n  ");
            if (!fallback)
                throw ObjectError(problem);
            context.Err << "texora-cli: " << problem.c_str() << "\ntexora-cli: using the default sphere\n";
        }
    } else {
        BuildStartObject(session, progress);
        if (withTextures)
            PlaceLoadedObject(session);
        else
            PlaceObject(session);
        report.DefaultSphere = true;
        report.Read = ReadFailure("no object file was given");
    }
    return report;
}

void PrintNotices(std::ostream& err, const std::string& notices)
{
    std::size_t start = 0;
    while (start < notices.size()) {
        std::size_t end = notices.find('\n', start);
        if (end == std::string::npos)
            end = notices.size();
        err << "texora-cli: " << notices.substr(start, end - start).c_str() << "\n";
        start = end + 1;
    }
}
