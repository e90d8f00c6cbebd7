#pragma once

// texora-cli's commands, each a function the program's main and the tests call alike.

#include <ostream>
#include <span>
#include <string>

// What a command is given besides its arguments: where its output and its messages go, and the
// options that hold for every command.
struct TCommandContext {
    std::ostream& Out; // the command's result: JSON, or the names of the files written
    std::ostream& Err; // messages, each line "texora-cli: ...", and the progress lines
    int Threads = 0;   // for loading, baking and saving; 0: one per core
    // Progress lines redrawn in place on Err; the program shows them when stderr is a terminal.
    bool ShowProgress = false;
};

// The exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1; // a file cannot be read or written, or memory ran out
inline constexpr int kExitUsage = 2;   // bad usage; nothing is written

// Each command takes the arguments that follow its name (--threads and the command's name taken
// out), prints its result on context.Out and its messages on context.Err, and returns the exit
// status. None throws: whatever goes wrong is a message and status 1 or 2.

// info [FILE]: a JSON summary of the object in FILE, or of the default sphere that stands in for
// it (or for no FILE).
int RunInfo(std::span<const std::string> args, const TCommandContext& context);

// source IMAGE: a JSON summary of the picture as a source loads it: its size once turned
// upright, its EXIF orientation, and the focal length its EXIF data carries (as stored, and the
// 35 mm equivalent and where that came from), null where it carries none.
int RunSource(std::span<const std::string> args, const TCommandContext& context);

// dump OBJECT [--rotate X,Y,Z]: every face of the object as JSON.
int RunDump(std::span<const std::string> args, const TCommandContext& context);

// bake OBJECT --out FILE [OPTIONS]: bakes the sources and saves the textures; prints each file.
int RunBake(std::span<const std::string> args, const TCommandContext& context);

// align OBJECT --source D=IMAGE[@...] ... [--rotate X,Y,Z] [--distance D=DIST]
// [--keep-aspect on|off]: the placement of each source found from the object's outline in its
// picture, as JSON; status 1 naming each picture whose outline cannot be found.
int RunAlign(std::span<const std::string> args, const TCommandContext& context);

// template OBJECT --direction D --out FILE [--width A] [--rotate X,Y,Z]: saves the depth
// silhouette seen from D; prints the file.
int RunTemplate(std::span<const std::string> args, const TCommandContext& context);

// Prints a usage error as every command does ("texora-cli: MESSAGE" and a pointer to --help)
// and returns kExitUsage.
int ReportUsageError(std::ostream& err, const std::string& message);

// Flushes context.Out and returns status, unless the output failed at any point: then prints
// "texora-cli: cannot write the output (REASON)" on context.Err and returns kExitFailure (or
// status when that is already a failure).
int FinishOutput(const TCommandContext& context, int status);
