#pragma once

// What the commands share beyond option parsing: starting the session, opening the object,
// printing notices, and turning what a command throws into a message and an exit status.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "session/session.h"

// What the command works on, for a message when memory runs out part way.
struct TRunState {
    std::string Subject; // the object file's name, once known
};

// An object file that cannot be used by a command that needs it: exit status 1. Its message is
// already fit for the terminal (TerminalText), line breaks and all.
struct ObjectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs a command's body and returns its status; a UsageError becomes status 2, running out of
// memory (named after run.Subject) and any other std::exception status 1, each with its message
// on context.Err. The output is then flushed and checked (FinishOutput).
int RunGuarded(const TCommandContext& context, const std::function<int(TRunState& run)>& body);

// The session every command starts from: the built-in settings, never the user's store, with
// the context's thread count.
TSession StartSession(const TCommandContext& context);

// Opens the file as the window does (or starts without one, on the default sphere), the
// textures made only when a bake needs them. A file that cannot be used is an ObjectError
// unless fallback, when the default sphere stands in for it and a notice says so on
// context.Err (info describes that).
TLoadReport OpenObject(TSession& session, const std::optional<std::string>& file, bool withTextures, bool fallback,
                       const TCommandContext& context, TRunState& run);

// Text for a message line: up to any NUL it holds, with every control byte (below 0x20, and
// 0x7f) written as \xHH, so that a file name cannot move the cursor or clear the screen. Text
// without control bytes comes back unchanged.
std::string TerminalText(std::string_view text);

// Prints each of the notices (lines joined with "\n") as a line "texora-cli: NOTICE" on err.
void PrintNotices(std::ostream& err, const std::string& notices);
