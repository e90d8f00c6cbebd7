/*
 * Carries a command from its start to its exit status. RunGuarded calls the body with a TRunState,
 * turns what it throws into a message and a status, and passes the result through FinishOutput.
 * Inside the body StartSession comes first, since OpenObject loads into that session and records
 * the subject that an out-of-memory message names.
 */
#include "cli/command_support.h"

#include <cstdio>
#include <new>

#include "cli/cli_progress.h"
#include "cli/options.h"
#include "cli/output_stream.h"
#include "session/settings.h"

// Text that may come from a file (a reader's message, a save notice, a file name) is printed up
// to any NUL it holds, so the messages stay what they have always been, and with its control
// bytes escaped.

std::string TerminalText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up, such as those of UTF-8 text, do not compare as
        // negative and get escaped as control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            break;
        if (byte < 0x20 || byte == 0x7f) {
            // An escape byte becomes the four characters \x1b, which with the closing NUL take 5
            // of these 8 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

int ReportUsageError(std::ostream& err, const std::string& message)
{
    err << "texora-cli: " << TerminalText(message) << "\nTry 'texora-cli --help' for more information.\n";
    return kExitUsage;
}

int FinishOutput(const TCommandContext& context, int status)
{
    // Buffered output may fail only at this flush, while the failure of an earlier write is still
    // held in the stream's state.
    if (context.Out.flush())
        return status;
    context.Err << "texora-cli: cannot write the output (" << OutputFailureReason(context.Out) << ")\n";
    return status == kExitSuccess ? kExitFailure : status;
}

int RunGuarded(const TCommandContext& context, const std::function<int(TRunState& run)>& body)
{
    // Declared outside the try, so the subject the body has set is still there for the handlers.
    TRunState run;
    int status = kExitFailure;
    try {
        status = body(run);
    } catch (const UsageError& e) {
        status = ReportUsageError(context.Err, e.Message);
    } catch (const std::bad_alloc&) {
        // Whatever the command held is freed by now, so the message can still be made.
        context.Err << "texora-cli: " << TerminalText(run.Subject) << (run.Subject.empty() ? "" : ": ")
                    << "not enough memory\n";
        status = kExitFailure;
    } catch (const ObjectError& e) {
        // Printed as it is: OpenObject has escaped the pieces already, and a second pass would
        // turn the line breaks between them into \x0a.
        context.Err << "texora-cli: " << e.what() << "\n";
        status = kExitFailure;
    } catch (const std::exception& e) {
        context.Err << "texora-cli: " << TerminalText(e.what()) << "\n";
        status = kExitFailure;
    }
    return FinishOutput(context, status);
}

TSession StartSession(const TCommandContext& context)
{
    TSession session;
    ClampSettings(session.Settings);
    // Set after the clamp, so the context's value is stored as given, 0 included.
    session.Settings.Threads = context.Threads;
    return session;
}

TLoadReport OpenObject(TSession& session, const std::optional<std::string>& file, bool withTextures, bool fallback,
                       const TCommandContext& context, TRunState& run)
{
    StderrProgress progress("Loading", context.Err, context.ShowProgress);
    TLoadReport report;
    // Named before the load begins, so that running out of memory during it can be reported
    // against the file.
    run.Subject = file.value_or("the default sphere");
    if (file) {
        report = withTextures ? OpenObjectFile(session, *file, progress) : LoadObjectFile(session, *file, progress);
        if (report.DefaultSphere) {
            // The COLLADA reader's lines end in CR LF, as the window's message box wants them.
            std::string_view rest = report.Read.Message;
            // Cut at the first NUL before splitting; TerminalText alone would stop only within one
            // line, and the lines after it would still be printed.
            rest = rest.substr(0, rest.find('\0'));
            std::string problem;
            for (;;) {
                const std::size_t end = rest.find("\r\n");
                problem += TerminalText(rest.substr(0, end));
                if (end == std::string_view::npos)
                    break;
                problem += "\n  ";
                rest.remove_prefix(end + 2);
            }
            if (!fallback)
                throw ObjectError(problem);
            context.Err << "texora-cli: " << problem << "\ntexora-cli: using the default sphere\n";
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
    // "a\n\nb" gives three lines, the middle one empty; a final "\n" adds none, because start then
    // equals the size.
    std::size_t start = 0;
    while (start < notices.size()) {
        std::size_t end = notices.find('\n', start);
        if (end == std::string::npos)
            end = notices.size();
        err << "texora-cli: " << TerminalText(std::string_view(notices).substr(start, end - start)) << "\n";
        start = end + 1;
    }
}
