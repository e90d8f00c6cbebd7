#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "bake/sources.h"
#include "object/object_model.h"
#include "object/placement.h"
#include "object/texture_layout.h"
#include "session/project_file.h"

// What a session's commands share beside the settings: the mode of the direction buttons, the
// notices of the last saves and the kind of object loaded.
struct TSessionState {
    bool ShadowMode = false; // the shadow layer is current instead of direction SoDir
    std::string SaveNotices; // lines for the user about the last saves, joined by "\n"
    TObjectKind ObjectKind = TObjectKind::Mesh;
    // The directions in the order their pictures were given, each once, the latest last; a
    // direction reset leaves it. Bake All bakes in this order.
    std::vector<int> SourceOrder;
    // The shadow layer holds a shadow bake (since the textures were last reset or a picture was
    // loaded into it), so Bake All bakes it again.
    bool ShadowBaked = false;
};

// The object as loaded and as shown, the files in use, and what the idle step still has to
// bring up to date.
struct TWorkingState {
    TOBJStates LoadedObject;
    TOBJStates CurrentObject;
    // How LoadedObject was fitted from the file's coordinates (the default: not moved).
    TObjectFit LoadedFit;
    std::string ObjectFileName;
    std::string TextureFileName;
    std::string SourceFileName;
    // The name each direction's picture was opened by, as it was given (the sources' SourceFiles
    // hold the file resolved); empty for an empty source. Messages about a source name it.
    std::array<std::string, kSourceCount> SourceNames;
    // The object file as it was opened, empty for the default sphere; a project names it.
    std::string ObjectPath;
    // Where the object's texture coordinates came from: the file's own, or a layout made here
    // (opened under Layout auto or by Make Texture Layout); a project records it.
    TLayoutMode ObjectLayout = TLayoutMode::File;
    // The layers baked since the textures were made (0 to 5 a direction, 6 the shadow), each
    // once, the last baked last: what opening a project bakes again, in this order.
    std::vector<int> BakeOrder;
    // The project file last saved or opened (empty for none) and the project as it was then,
    // against which unsaved changes are told (project_session.h).
    std::string ProjectFileName;
    TProject SavedProject;
    bool ViewDirty = false;
    bool MeshDirty = false;
    bool TextureDirty = false;
};

// The notices gathered so far; SaveNotices is empty afterwards.
std::string TakeSaveNotices(TSessionState& state);

// What the idle step calls to bring the window up to date. All three must be set.
struct TIdleActions {
    std::function<void()> RedrawView; // expected to clear ViewDirty once it has drawn
    std::function<void()> RebuildMeshes;
    std::function<void()> RefreshTextures;
};

// One idle step, in this order: if ViewDirty, RedrawView; if MeshDirty, clear it, RebuildMeshes
// and set TextureDirty; if TextureDirty, clear it and RefreshTextures. A flag raised by an
// action for an earlier stage waits for the next step. True when any action ran.
bool RunIdle(TWorkingState& state, const TIdleActions& actions);
