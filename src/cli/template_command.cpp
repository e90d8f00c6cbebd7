// template OBJECT --direction D --out FILE: saves the object's depth silhouette seen from D (through
// the camera that --distance puts there, or the lens of the --source picture puts there).

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "session/settings.h"

namespace {

// Reads the whole command line into locals and settings first and opens files only after every
// check has passed, so a bad command line is refused before the object is opened.
int Template(std::span<const std::string> args, const TCommandContext& context, TRunState& run)
{
    TSession session = StartSession(context);
    TSettings& settings = session.Settings;
    TObjectChoice object("template");
    std::optional<std::string> out;
    // An optional, because 0 is a valid direction and could not stand for "not given".
    std::optional<int> direction;
    std::optional<TRotation> rotation;
    // These three lists grow with each repeated option, while a repeated --direction, --out or
    // --rotate replaces the earlier value.
    std::vector<TDistanceRequest> distances;
    std::vector<TSourceRequest> sources;
    std::vector<TSourceFlipRequest> flips;
    TOptionReader options("template", args);
    for (std::string name, value; options.Next(name, value, {"--overwrite", "--sphere"});) {
        if (object.Take(name, value)) {
            continue;
        } else if (name == "--direction") {
            direction = ParseDirection(value);
            if (!direction)
                throw UsageError{"--direction expects D from 0 to 5 " + std::string(kDirectionNamesText) + ", got '" +
                                 value + "'"};
        } else if (name == "--out") {
            out = value;
        } else if (name == "--width") {
            settings.SoObjWidth = ParseIntegerInRange(name, value, kSoObjWidthRange);
        } else if (name == "--distance") {
            distances.push_back(ParseDistance(value));
        } else if (name == "--source-turn") {
            flips.push_back(ParseSourceTurn(value));
        } else if (name == "--source-flip") {
            flips.push_back(ParseSourceFlip(value));
        } else if (name == "--source") {
            sources.push_back(ParseSource(value));
        } else if (name == "--rotate") {
            rotation = ParseRotation(value);
        } else if (name == "--overwrite") {
            settings.FileOverWrite = true;
        } else if (name == "--layout") {
            settings.Layout = ParseLayout(name, value);
        } else {
            throw UsageError{"template: unknown option '" + name + "'"};
        }
    }
    object.Check();
    if (!direction)
        throw UsageError{"template needs --direction D (0 to 5 " + std::string(kDirectionNamesText) + ")"};
    // An empty name, as from --out "", counts as missing.
    if (!out || out->empty())
        throw UsageError{"template needs --out FILE"};
    CheckOutExtension("template", *out, {".png", ".tga"});
    // Waits for the end of the loop because it compares two lists, and the options that fill them
    // may come in either order.
    CheckSourceFlips(sources, flips);

    OpenObject(session, object.File, false, false, context, run);
    if (rotation)
        SetRotations(session, *rotation);
    // The pictures only lend their lenses and placements to --distance D=auto.
    for (const TSourceRequest& request : sources) {
        // Must come first in each round: OpenSourceFile and SetCurrentPlacement take no direction
        // and work on the one selected here.
        SelectSource(session, request.Direction);
        OpenSourceFile(session, request.Image);
        if (request.Placement)
            SetCurrentPlacement(session, *request.Placement);
    }
    ApplySourceFlips(session, flips);
    // The loop above leaves the last picture's direction selected. With pictures for 3 and then 1
    // and --direction 3, it ends on 1, so the wanted direction has to be selected again before the
    // save, which is given none.
    SelectSource(session, *direction);
    ApplyDistances(session, distances);
    std::string written;
    try {
        written = SourceSaveTemplate(session, *out);
    } catch (const std::exception&) {
        // The notices gathered before a failure are printed too; the rethrown exception then
        // leaves through RunGuarded.
        PrintNotices(context.Err, session.State.SaveNotices);
        throw;
    }
    PrintNotices(context.Err, session.State.SaveNotices);
    // Prints the name the save returned, not the one asked for. Notices go to Err, so Out gets
    // this line alone.
    context.Out << TerminalText(written) << "\n";
    return kExitSuccess;
}

} // namespace

int RunTemplate(std::span<const std::string> args, const TCommandContext& context)
{
    return RunGuarded(context, [&](TRunState& run) { return Template(args, context, run); });
}
