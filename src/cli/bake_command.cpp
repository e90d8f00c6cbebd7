// bake OBJECT --out FILE [OPTIONS]: bakes the sources onto the object's textures and saves them;
// bake --project FILE [--out FILE]: opens a project as the window does and saves its textures.

#include <algorithm>

#include "cli/cli_progress.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "base/file_names.h"
#include "bake/object_export.h"
#include "session/preview_camera.h"
#include "session/project_session.h"
#include "session/settings.h"

namespace {

// The project to stdout ("-", its paths relative to the current folder) or to the file, whose
// name is then printed.
void PutProject(const TSession& session, const std::string& target, const TCommandContext& context)
{
    if (target == "-") {
        context.Out << ProjectText(SessionProject(session), "project" + std::string(kProjectExtension));
        return;
    }
    WriteProjectFile(SessionProject(session), target);
    context.Out << TerminalText(target) << "\n";
}

// Where --export writes the textured object, and in which coordinates.
struct TExportRequest {
    std::string File;
    bool Original = false; // the file's own coordinates, not turned and fitted
};

void PrintWritten(TSession& session, const std::vector<std::string>& written, const TCommandContext& context)
{
    PrintNotices(context.Err, session.State.SaveNotices);
    for (const std::string& file : written)
        context.Out << TerminalText(file) << "\n";
}

// Saves the textures (when out is given) and exports the object (when asked), each followed by
// its notices and the files written, then writes the project if asked.
int SaveAndReport(TSession& session, const std::optional<std::string>& out,
                  const std::optional<TExportRequest>& exportRequest, const std::optional<std::string>& saveProject,
                  const TCommandContext& context)
{
    if (out)
        PrintWritten(session, TextureSave(session, *out), context);
    if (exportRequest)
        PrintWritten(session, ObjectExport(session, exportRequest->File, exportRequest->Original), context);
    if (saveProject)
        PutProject(session, *saveProject, context);
    return kExitSuccess;
}

// bake --project: everything comes from the project; only where the textures go may be given.
int BakeProject(const std::string& projectFile, std::optional<std::string> out,
                const std::optional<TExportRequest>& exportRequest, const std::optional<std::string>& saveProject,
                bool overwrite, const TCommandContext& context, TRunState& run)
{
    // Asked only for the exported object, the textures are not saved on their own as well.
    if (!out && !exportRequest)
        out = WithoutExtension(projectFile) + ".png";
    if (out)
        CheckOutExtension("bake", *out, {".png", ".tga", ".psd"});
    TSession session = StartSession(context);
    TProjectOpenReport report;
    {
        StderrProgress progress("Baking", context.Err, context.ShowProgress);
        report = OpenProject(session, projectFile, progress);
    }
    run.Subject = session.Work.ObjectFileName;
    // As with an OBJECT that cannot be used, nothing is written; the window would open the
    // default sphere instead.
    if (report.Object.DefaultSphere && !report.Object.Read)
        throw ObjectError(TerminalText(report.Object.Read.Message));
    for (const std::string& problem : report.Problems)
        context.Err << "texora-cli: " << TerminalText(problem) << "\n";
    session.Settings.FileOverWrite = overwrite;
    return SaveAndReport(session, out, exportRequest, saveProject, context);
}

// The steps of bake OBJECT after the object is open: the sources (their decoding begun), the
// distances, the alignment, the bakes and the save.
int BakeAndSave(TSession& session, const std::vector<TSourceRequest>& sources,
                const std::vector<TSourceFlipRequest>& flips, const std::vector<TDistanceRequest>& distances,
                bool align, bool shadow, const TDbl3D& light, const TDbl3D& view, const std::optional<std::string>& out,
                const std::optional<TExportRequest>& exportRequest, const std::optional<std::string>& saveProject,
                const TCommandContext& context)
{
    for (const TSourceRequest& request : sources) {
        SelectSource(session, request.Direction);
        StartSourceFile(session, request.Image);
        if (request.Placement)
            SetCurrentPlacement(session, *request.Placement);
    }
    // A turn needs the picture's pixels, a distance from the photo its lens.
    if (!flips.empty() ||
        std::any_of(distances.begin(), distances.end(), [](const TDistanceRequest& r) { return r.FromPhoto; }))
        FinishSourceFiles(session);
    ApplySourceFlips(session, flips);
    ApplyDistances(session, distances);

    if (align) {
        TAlignReport report;
        {
            // The progress line is wiped before the warnings come.
            StderrProgress aligning("Aligning", context.Err, context.ShowProgress);
            report = SourceAlignAll(session, aligning);
        }
        for (const std::string& problem : report.Problems)
            context.Err << "texora-cli: " << TerminalText(problem) << "; its placement is kept as given\n";
    }

    if (shadow) {
        session.Camera.LightDirection = ObjectToPreview(light);
        session.Camera.Position = ObjectToPreview(view);
    }
    if (!out && !exportRequest) {
        // Only the project is wanted: the bakes are noted as they would run, not run.
        for (const TSourceRequest& request : sources)
            NoteBakedLayer(session.Work, request.Direction);
        if (shadow)
            NoteBakedLayer(session.Work, kShadowLayer);
        FinishSourceFiles(session);
        PutProject(session, *saveProject, context);
        return kExitSuccess;
    }

    StderrProgress progress("Baking", context.Err, context.ShowProgress);
    for (const TSourceRequest& request : sources) {
        SelectSource(session, request.Direction);
        TextureBake(session, progress);
    }
    if (shadow) {
        EnterShadowMode(session);
        TextureBakeShadow(session, progress);
    }
    FinishSourceFiles(session); // taken by the first bake already; kept for a run without one
    return SaveAndReport(session, out, exportRequest, saveProject, context);
}

int Bake(std::span<const std::string> args, const TCommandContext& context, TRunState& run)
{
    TSession session = StartSession(context);
    TSettings& settings = session.Settings;
    TObjectChoice object("bake");
    std::optional<std::string> out;
    std::optional<TRotation> rotation;
    std::vector<TSourceRequest> sources;
    std::vector<TSourceFlipRequest> flips;
    std::vector<TDistanceRequest> distances;
    bool shadow = false;
    bool align = false;
    TDbl3D light = {0, 3, 0}, view = {0, 3, 0}; // the preview's camera at start, as the window has it
    std::optional<std::string> project;
    std::optional<std::string> saveProject;
    std::optional<TExportRequest> exportRequest;
    bool exportOriginal = false;
    std::string shapingOption; // the first option that --project leaves no room for
    TOptionReader options("bake", args);
    for (std::string name, value;
         options.Next(name, value, {"--overwrite", "--shadow", "--sphere", "--export-original"});) {
        if (shapingOption.empty() && name != "--out" && name != "--overwrite" && name != "--project" &&
            name != "--save-project" && name != "--export" && name != "--export-original")
            shapingOption = name.empty() ? value : name;
        if (object.Take(name, value)) {
            continue;
        } else if (name == "--out") {
            out = value;
        } else if (name == "--project") {
            project = value;
        } else if (name == "--save-project") {
            saveProject = value;
        } else if (name == "--export") {
            if (!ExportFormatOf(value))
                throw UsageError{"bake: --export FILE must end in .glb, .gltf or .obj, got '" + value + "'"};
            exportRequest = TExportRequest{value};
        } else if (name == "--export-original") {
            exportOriginal = true;
        } else if (name == "--size") {
            settings.TxWidth = kTextureWidths[std::size_t(ParseChoice(name, value, {"512", "1024", "2048"}))];
        } else if (name == "--depth") {
            settings.DepthMapWidth = ParseIntegerInRange(name, value, kDepthMapWidthRange);
        } else if (name == "--rotate") {
            rotation = ParseRotation(value);
        } else if (name == "--grid") {
            settings.MeshTexure = ParseOnOff(name, value);
        } else if (name == "--overwrite") {
            settings.FileOverWrite = true;
        } else if (name == "--type") {
            settings.Type = ParseChoice(name, value, {"sunrays", "xray"});
        } else if (name == "--source-turn") {
            flips.push_back(ParseSourceTurn(value));
        } else if (name == "--source-flip") {
            flips.push_back(ParseSourceFlip(value));
        } else if (name == "--source") {
            sources.push_back(ParseSource(value));
        } else if (name == "--distance") {
            distances.push_back(ParseDistance(value));
        } else if (name == "--shadow") {
            shadow = true;
        } else if (name == "--light") {
            light = ParseVector(name, value);
            // A light must come from somewhere: a zero vector has no direction to shade by.
            if (light == TDbl3D{0, 0, 0})
                throw UsageError{"--light expects a direction X,Y,Z that is not 0,0,0, got '" + value + "'"};
        } else if (name == "--view") {
            view = ParseVector(name, value);
        } else if (name == "--shading") {
            settings.ShadingType = ParseChoice(name, value, {"flat", "gouraud", "phong"});
        } else if (name == "--lighting") {
            settings.LightingType = ParseChoice(name, value, {"lambert", "phong-blinn", "oren-nayar", "cook-torrance"});
        } else if (name == "--ka") {
            settings.Ka = ParseInRange(name, value, kShadeFactorRange);
        } else if (name == "--kd") {
            settings.Kd = ParseInRange(name, value, kShadeFactorRange);
        } else if (name == "--ks") {
            settings.Ks = ParseInRange(name, value, kShadeFactorRange);
        } else if (name == "--kp") {
            settings.Kp = ParseInRange(name, value, kKpRange);
        } else if (name == "--self-shadow") {
            settings.SelfShadow = ParseOnOff(name, value);
        } else if (name == "--blend") {
            settings.Blend = ParseChoice(name, value, {"stack", "angle"});
        } else if (name == "--layout") {
            settings.Layout = ParseLayout(name, value);
        } else if (name == "--blend-limit") {
            settings.BlendLimit = ParseInRange(name, value, kBlendLimitRange);
        } else if (name == "--blend-sharpness") {
            settings.BlendSharpness = ParseInRange(name, value, kBlendSharpnessRange);
        } else if (name == "--match-colours") {
            settings.MatchColours = ParseOnOff(name, value);
        } else if (name == "--source-alpha") {
            settings.SourceAlpha = ParseOnOff(name, value);
        } else if (name == "--fill") {
            settings.FillUnseen = ParseOnOff(name, value);
        } else if (name == "--even-lighting") {
            settings.EvenLighting = ParseOnOff(name, value);
        } else if (name == "--drop-highlights") {
            settings.DropHighlights = ParseOnOff(name, value);
        } else if (name == "--align") {
            align = ParseOnOff(name, value);
        } else if (name == "--keep-aspect") {
            settings.AlignKeepAspect = ParseOnOff(name, value);
        } else if (name == "--align-distance") {
            settings.AlignRefinesDistance = ParseOnOff(name, value);
        } else {
            throw UsageError{"bake: unknown option '" + name + "'"};
        }
    }
    if (exportOriginal && !exportRequest)
        throw UsageError{"bake: --export-original needs --export FILE"};
    if (exportRequest)
        exportRequest->Original = exportOriginal;
    if (project) {
        if (!shapingOption.empty())
            throw UsageError{"bake --project takes its object and settings from the project: '" + shapingOption +
                             "' cannot be given with it"};
        if (saveProject == "-")
            throw UsageError{"bake --project prints the names of the files it writes: --save-project - cannot be "
                             "given with it"};
        return BakeProject(*project, out, exportRequest, saveProject, settings.FileOverWrite, context, run);
    }
    object.Check();
    if (saveProject && saveProject->empty())
        throw UsageError{"bake: --save-project expects a FILE or -"};
    if (saveProject == "-" && (out || exportRequest))
        throw UsageError{"bake: --save-project - prints the project instead of the names of the files written: " +
                         std::string(out ? "--out" : "--export") + " cannot be given with it"};
    if (!saveProject && !exportRequest && (!out || out->empty()))
        throw UsageError{"bake needs --out FILE"};
    if (out)
        CheckOutExtension("bake", *out, {".png", ".tga", ".psd"});
    CheckSourceFlips(sources, flips);

    OpenObject(session, object.File, true, false, context, run);
    if (rotation)
        SetRotations(session, *rotation);

    // Every source is read before anything is baked or written: the pictures decode while the
    // first bake builds its depth map, and a picture that cannot be read is the error reported
    // even when a later step fails first, as if each had been read here.
    SourceResetAll(session);
    try {
        return BakeAndSave(session, sources, flips, distances, align, shadow, light, view, out, exportRequest,
                           saveProject, context);
    } catch (...) {
        FinishSourceFiles(session);
        throw;
    }
}
} // namespace

int RunBake(std::span<const std::string> args, const TCommandContext& context)
{
    return RunGuarded(context, [&](TRunState& run) { return Bake(args, context, run); });
}
