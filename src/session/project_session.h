#pragma once

#include <string>
#include <vector>

#include "base/progress.h"
#include "object/object_loader.h"
#include "session/project_file.h"
#include "session/session.h"

// The session's project steps: the project a session would save, saving it, opening one, and
// whether it has changed since.

// The project of the session as it stands: the object's path, the rotation, the settings that
// shape the bake and the saved textures, each direction's file (as it was opened), turn and
// placement, the bake order, and the shadow bake's settings with the preview's light and camera.
TProject SessionProject(const TSession& session);

// Writes SessionProject to path (WriteProjectFile); the session then remembers path and the
// project as saved. Throws TFileError naming the file, the session then unchanged.
void SaveProject(TSession& session, const std::string& path);

// What opening a project could not bring back. Object is the object's load report (the default
// sphere stands in for an object that cannot be used, as Open Object does); Problems has a line
// for each source that could not be read ("FILE: PROBLEM; direction D is left empty", the
// direction then empty and not baked) and each camera distance the object no longer allows (set to 0).
struct TProjectOpenReport {
    TLoadReport Object;
    std::vector<std::string> Problems;
};

// Reads and checks the whole project first (ReadProjectFile: an error changes nothing). Then
// takes its settings, opens its object (the default sphere for none) with its layout, at its size and rotation,
// opens each source, turns it and places it, sets the preview's light and camera, and bakes
// again each layer of the bake order in that order, so that the textures come back bit for bit.
// The direction selected stays (the shadow mode off). Cancellable through progress while it
// bakes (TWorkCancelled passes through; what was baked stays). Afterwards the session remembers
// path and the project as opened.
TProjectOpenReport OpenProject(TSession& session, const std::string& path, ProgressReporter& progress);

// True when the session holds work a project would keep (a source or a baked layer) and its
// project differs from the one last saved or opened (or none was).
bool ProjectChanged(const TSession& session);
