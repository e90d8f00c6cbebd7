/*
 * Turns the live session into a TProject and back, and remembers the last one saved or opened.
 * Saving, opening and the check for changes all take their snapshot from SessionProject, so like
 * is compared with like. Opening keeps a fixed order, as the bakes need the settings, object,
 * pictures, placements, light and camera in place first. A bad picture or distance becomes a line
 * in the report, while errors from reading the project or from baking leave OpenProject.
 */
#include "session/project_session.h"

#include <algorithm>
#include <stdexcept>

#include "bake/texture.h"
#include "base/file_error.h"
#include "session/preview_camera.h"

// OpenProject picks out the shadow by kShadowLayer and uses other layer numbers as an index into
// an array of kSourceCount entries. If the two constants differed, the shadow's number would index
// past its end.
static_assert(kProjectShadowLayer == kShadowLayer, "a project numbers its layers as the textures do");

namespace {

// Settings a project does not hold, such as the selected direction, keep their values. A field
// added to TProject must be copied both here and in SessionProject.
void TakeSettings(TSettings& s, const TProject& p)
{
    s.TxWidth = p.TxWidth;
    s.MeshTexure = p.MeshTexure;
    s.Type = p.Type;
    s.DepthMapWidth = p.DepthMapWidth;
    s.Blend = p.Blend;
    s.BlendLimit = p.BlendLimit;
    s.BlendSharpness = p.BlendSharpness;
    s.MatchColours = p.MatchColours;
    s.SourceAlpha = p.SourceAlpha;
    s.FillUnseen = p.FillUnseen;
    s.EvenLighting = p.EvenLighting;
    s.RotateX = p.Rotation.X;
    s.RotateY = p.Rotation.Y;
    s.RotateZ = p.Rotation.Z;
    const TProjectShadow& shadow = p.Shadow;
    s.SelfShadow = shadow.SelfShadow;
    s.ShadingType = shadow.ShadingType;
    s.LightingType = shadow.LightingType;
    s.Ka = shadow.Ka;
    s.Kd = shadow.Kd;
    s.Ks = shadow.Ks;
    s.Kp = shadow.Kp;
    ClampSettings(s);
}

// Settings and the object alone do not count, so a session with neither a picture nor a bake is
// never reported as changed.
bool HoldsWork(const TProject& project)
{
    return !project.BakeOrder.empty() || std::any_of(project.Sources.begin(), project.Sources.end(),
                                                     [](const TProjectSource& s) { return !s.File.empty(); });
}

} // namespace

TProject SessionProject(const TSession& session)
{
    const TSettings& s = session.Settings;
    TProject p;
    p.ObjectFile = session.Work.ObjectPath;
    p.Rotation = Rotation(s);
    p.Layout = session.Work.ObjectLayout;
    p.TxWidth = s.TxWidth;
    p.MeshTexure = s.MeshTexure;
    p.Type = s.Type;
    p.DepthMapWidth = s.DepthMapWidth;
    p.Blend = s.Blend;
    p.BlendLimit = s.BlendLimit;
    p.BlendSharpness = s.BlendSharpness;
    p.MatchColours = s.MatchColours;
    p.SourceAlpha = s.SourceAlpha;
    p.FillUnseen = s.FillUnseen;
    p.EvenLighting = s.EvenLighting;
    for (std::size_t d = 0; d < kSourceCount; ++d) {
        TProjectSource& source = p.Sources[d];
        if (!session.Sources.SourcePictures[d]->Empty())
            source.File = session.Work.SourceNames[d];
        source.Turn = session.Sources.SourceTurns[d];
        source.Placement = session.Sources.SourcePlacements[d];
        source.DistanceFromPhoto = session.Sources.DistanceFromPhoto[d];
    }
    // Needs the File fields filled in above. Directions out of range, without a file or already
    // listed are dropped: with files for 0 and 2 only, {2, 5, 0, 2} becomes {2, 0}.
    for (const int d : session.State.SourceOrder)
        if (d >= 0 && d < kSourceCount && !p.Sources[std::size_t(d)].File.empty() &&
            std::find(p.SourceOrder.begin(), p.SourceOrder.end(), d) == p.SourceOrder.end())
            p.SourceOrder.push_back(d);
    p.BakeOrder = session.Work.BakeOrder;
    // A layer noted but never painted (a project written without baking) is not hidden.
    for (int layer = 0; layer < kLayerCount; ++layer) {
        const bool painted = std::any_of(session.Textures.begin(), session.Textures.end(),
                                         [&](const auto& texture) { return texture->LayerAllocated(layer); });
        if (painted && std::count(p.BakeOrder.begin(), p.BakeOrder.end(), layer) == 1 &&
            !IsCurrentLayerVisible(session.Textures, layer))
            p.HiddenLayers.push_back(layer);
    }
    // Filled by position, so the order must follow TProjectShadow's fields; Ka to Kp are all
    // doubles, and a swap would still compile. OpenProject turns the two vectors back into preview
    // coordinates.
    p.Shadow = {s.SelfShadow,
                s.ShadingType,
                s.LightingType,
                s.Ka,
                s.Kd,
                s.Ks,
                s.Kp,
                PreviewToObject(session.Camera.LightDirection),
                PreviewToObject(session.Camera.Position)};
    return p;
}

void SaveProject(TSession& session, const std::string& path)
{
    // The same snapshot is written and remembered, and it is remembered only once the write has
    // returned.
    TProject project = SessionProject(session);
    WriteProjectFile(project, path);
    session.Work.ProjectFileName = path;
    session.Work.SavedProject = std::move(project);
}

TProjectOpenReport OpenProject(TSession& session, const std::string& path, ProgressReporter& progress)
{
    const TProject project = ReadProjectFile(path);
    TProjectOpenReport report;
    TakeSettings(session.Settings, project);
    // The loops below select each direction they open or bake, so the selection is noted here and
    // put back at the end.
    const int selected = session.Settings.SoDir;

    if (project.ObjectFile.empty()) {
        BuildStartObject(session, progress);
        PlaceLoadedObject(session);
        session.Work.ObjectFileName = kDefaultSphereName;
        session.Work.ObjectPath.clear();
        session.Work.ViewDirty = true;
        session.Work.MeshDirty = true;
        report.Object.ObjectKind = TObjectKind::Mesh;
        report.Object.DefaultSphere = true;
        session.Work.ObjectLayout = TLayoutMode::File;
        if (project.Layout == TLayoutMode::Auto)
            MakeObjectLayout(session);
    } else {
        // The project's layout, whatever the setting Object/Layout says now.
        report.Object = OpenObjectFile(session, project.ObjectFile, progress, project.Layout);
    }
    // As the window turns an object after opening it: from the loaded one, fitted again.
    if (project.Rotation != TRotation{})
        SetRotations(session, project.Rotation);

    SourceResetAll(session);
    // In the order the pictures were given, which Bake All keeps; any not listed after them.
    std::vector<int> openOrder = project.SourceOrder;
    // With SourceOrder {3, 1} the directions are tried in the order 3, 1, 0, 2, 4, 5.
    for (int d = 0; d < kSourceCount; ++d)
        if (std::find(openOrder.begin(), openOrder.end(), d) == openOrder.end())
            openOrder.push_back(d);
    std::array<bool, kSourceCount> opened{};
    for (const int d : openOrder) {
        const TProjectSource& source = project.Sources[std::size_t(d)];
        if (source.File.empty())
            continue;
        SelectSource(session, d);
        try {
            OpenSourceFile(session, source.File);
            TurnSource(session.Sources, d, source.Turn);
            opened[std::size_t(d)] = true;
        } catch (const std::exception& error) {
            report.Problems.push_back(std::string(error.what()) + "; direction " + std::to_string(d) +
                                      " is left empty");
        }
    }
    for (int d = 0; d < kSourceCount; ++d) {
        const TProjectSource& source = project.Sources[std::size_t(d)];
        TSourcePlacement placement = source.Placement;
        // SetSourceDistance may refuse the distance, and the 0 stored here is then what remains.
        // Directions without a picture are placed too, since SessionProject records their
        // placement as well.
        placement.Distance = 0;
        session.Sources.SourcePlacements[std::size_t(d)] = placement;
        try {
            SetSourceDistance(session, d, source.Placement.Distance);
        } catch (const std::invalid_argument& error) {
            report.Problems.push_back(path + ": " + error.what() + "; it is set to 0");
        }
        SetDistanceFromPhoto(session.Sources, d, source.DistanceFromPhoto);
    }
    session.Work.SourceFileName.clear();
    session.Camera.LightDirection = ObjectToPreview(project.Shadow.LightDirection);
    session.Camera.Position = ObjectToPreview(project.Shadow.CameraPosition);

    // With BakeOrder {2, 6, 0} and a picture for direction 0 that could not be read, direction 2
    // and then the shadow are baked and 0 is passed over.
    for (const int layer : project.BakeOrder) {
        if (layer == kShadowLayer) {
            EnterShadowMode(session);
            TextureBakeShadow(session, progress);
        } else if (opened[std::size_t(layer)]) {
            SelectSource(session, layer);
            TextureBake(session, progress);
        }
    }
    for (const int layer : project.HiddenLayers)
        SetCurrentLayerVisible(session.Textures, layer, false);
    SelectSource(session, selected);
    session.Work.ProjectFileName = path;
    // Taken anew from the session, which can differ from the project read after a clamped setting,
    // a picture left empty or a distance set to 0. Such differences therefore do not count as
    // changes made since opening.
    session.Work.SavedProject = SessionProject(session);
    return report;
}

bool ProjectChanged(const TSession& session)
{
    // Values are compared, not edits: BlendLimit moved from 75 to 80 and back to 75 is no change.
    const TProject now = SessionProject(session);
    return HoldsWork(now) && now != session.Work.SavedProject;
}
