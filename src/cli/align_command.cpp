// align OBJECT --source D=IMAGE ...: finds each source's placement from the object's outline in
// its picture (seen through the camera --distance puts there) and prints the placements as JSON.

#include <algorithm>
#include <array>

#include "cli/cli_progress.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/options.h"
#include "session/settings.h"

namespace {

// Collects and checks the options before the object is opened, so a usage error ends the run
// early. Then the sources are opened and placed, the alignment runs over the whole session, and
// the JSON is written last, only if no problem was reported.
int Align(std::span<const std::string> args, const TCommandContext& context, TRunState& run)
{
    TSession session = StartSession(context);
    TSettings& settings = session.Settings;
    TObjectChoice object("align");
    std::optional<TRotation> rotation;
    std::vector<TSourceRequest> sources;
    std::vector<TSourceFlipRequest> flips;
    std::vector<TDistanceRequest> distanceRequests;
    std::array<bool, kSourceCount> given{};
    TOptionReader options("align", args);
    for (std::string name, value; options.Next(name, value, {"--sphere"});) {
        // The object's own options are tried first; what Take accepts never reaches the names
        // below.
        if (object.Take(name, value)) {
            continue;
        } else if (name == "--source-turn") {
            flips.push_back(ParseSourceTurn(value));
        } else if (name == "--source-flip") {
            flips.push_back(ParseSourceFlip(value));
        } else if (name == "--source") {
            sources.push_back(ParseSource(value));
            // The JSON has one key a direction: a direction given twice would have two.
            bool& seen = given[std::size_t(sources.back().Direction)];
            if (seen)
                throw UsageError{"align: direction " + std::to_string(sources.back().Direction) + " is given twice"};
            seen = true;
        } else if (name == "--distance") {
            // Distances gather in a list that is applied in one call later, while a repeated
            // --rotate replaces the earlier one.
            distanceRequests.push_back(ParseDistance(value));
        } else if (name == "--rotate") {
            rotation = ParseRotation(value);
        } else if (name == "--keep-aspect") {
            settings.AlignKeepAspect = ParseOnOff(name, value);
        } else if (name == "--align-distance") {
            settings.AlignRefinesDistance = ParseOnOff(name, value);
        } else {
            throw UsageError{"align: unknown option '" + name + "'"};
        }
    }
    // These checks wait for the loop to end because options may come in any order: a --source-flip
    // may stand before the --source it goes with.
    object.Check();
    if (sources.empty())
        throw UsageError{"align needs at least one --source D=IMAGE"};
    CheckSourceFlips(sources, flips);

    OpenObject(session, object.File, false, false, context, run);
    if (rotation)
        SetRotations(session, *rotation);
    // OpenSourceFile and SetCurrentPlacement are given no direction and work on the selected
    // source, so SelectSource comes first for each request.
    for (const TSourceRequest& request : sources) {
        SelectSource(session, request.Direction);
        OpenSourceFile(session, request.Image);
        if (request.Placement)
            SetCurrentPlacement(session, *request.Placement);
    }
    // Both calls follow the loop above, since a turn needs the picture's pixels and a distance
    // from the photo needs its lens.
    ApplySourceFlips(session, flips);
    ApplyDistances(session, distanceRequests);

    TAlignReport report;
    {
        // The block ends the progress display before problems or JSON are printed.
        StderrProgress progress("Aligning", context.Err, context.ShowProgress);
        report = SourceAlignAll(session, progress);
    }
    // One problem fails the whole run: the messages go to Err, and Out gets no partial JSON, even
    // if other sources were aligned.
    if (!report.Problems.empty()) {
        for (const std::string& problem : report.Problems)
            context.Err << "texora-cli: " << TerminalText(problem) << "\n";
        return kExitFailure;
    }

    std::string placements, scores, distances;
    for (const TSourceRequest& request : sources) {
        const auto d = std::size_t(request.Direction);
        const TAlignment& result = report.Results[d];
        const TSourcePlacement& p = result.Placement;
        // Made before anything is appended, so the three lists share one separator: sources 1 and
        // 2 give "1": and then , "2": in each.
        const std::string key = (placements.empty() ? "\"" : ", \"") + std::to_string(request.Direction) + "\": ";
        placements += key + "[" + JsonShortestNumber(p.XOffset) + ", " + JsonShortestNumber(p.YOffset) + ", " +
                      JsonShortestNumber(p.XSize) + ", " + JsonShortestNumber(p.YSize) + "]";
        scores += key + JsonShortestNumber(result.Score);
        // The distance the session took, which may follow the photo's lens past the colour refinement.
        distances += key + JsonShortestNumber(session.Sources.SourcePlacements[d].Distance);
    }
    context.Out << "{\n  \"placements\": {" << placements << "},\n  \"scores\": {" << scores << "}";
    // Only a distance the alignment may move is printed, so the output of the other runs stays as it was.
    if (settings.AlignRefinesDistance || std::any_of(distanceRequests.begin(), distanceRequests.end(),
                                                     [](const TDistanceRequest& r) { return r.FromPhoto; }))
        context.Out << ",\n  \"distances\": {" << distances << "}";
    // The comma belongs to the optional distances, so the object closes as valid JSON with or
    // without them.
    context.Out << "\n}\n";
    return kExitSuccess;
}

} // namespace

int RunAlign(std::span<const std::string> args, const TCommandContext& context)
{
    return RunGuarded(context, [&](TRunState& run) { return Align(args, context, run); });
}
