/*
 * Keeps the recent paths and each save dialog's last folder and filter under one section of a
 * settings store. The path list is loaded, changed in memory by the add and remove functions, and
 * written back newest first. Readers close the store through TOpenStore; writers close it by hand,
 * as they need the result of Close to report a failed write.
 */
#include "session/recent_files.h"

#include "base/file_names.h"
#include "session/project_file.h"

#include <algorithm>
#include <stdexcept>

#include "session/session.h"

namespace {

const char* const kRecentSection = "Recent";

std::string RecentKey(int i) { return "Object " + std::to_string(i + 1); }

// The store is closed again whatever a read or a write throws.
struct TOpenStore {
    SettingsStore& Store;
    // If Open throws, the destructor does not run, so Close is not called.
    TOpenStore(SettingsStore& store, bool forWriting) : Store(store) { Store.Open(forWriting); }
    ~TOpenStore() { Store.Close(); }
};

} // namespace

std::vector<std::string> LoadRecentObjects(SettingsStore& store)
{
    std::vector<std::string> paths;
    TOpenStore open(store, false);
    for (int i = 0; i < kRecentObjectCount; ++i) {
        const std::optional<std::string> path = store.ReadText(kRecentSection, RecentKey(i));
        // An empty slot is skipped rather than ending the list, and of two equal paths the first,
        // newer one stays: slots a, empty, b, a load as a, b.
        if (path && !path->empty() && std::find(paths.begin(), paths.end(), *path) == paths.end())
            paths.push_back(*path);
    }
    return paths;
}

void SaveRecentObjects(SettingsStore& store, const std::vector<std::string>& paths)
{
    store.Open(true);
    try {
        // Slots past the end of a shorter list are blanked, or their old paths would come back on
        // loading; slots never written are left alone.
        for (int i = 0; i < kRecentObjectCount; ++i) {
            const std::string key = RecentKey(i);
            if (std::size_t(i) < paths.size())
                store.WriteText(kRecentSection, key, paths[std::size_t(i)]);
            else if (store.ReadText(kRecentSection, key))
                store.WriteText(kRecentSection, key, std::string());
        }
    } catch (...) {
        store.Close();
        throw;
    }
    if (!store.Close())
        throw std::runtime_error(store.Location() + ": the recent objects could not be written");
}

namespace {

std::string SaveDialogKey(TSaveKind kind, const char* what)
{
    const char* name = kind == TSaveKind::Texture ? "Texture" : kind == TSaveKind::Source ? "Source" : "Export";
    return std::string(name) + " Save " + what;
}

} // namespace

TSaveDialogStart LoadSaveDialogStart(SettingsStore& store, TSaveKind kind)
{
    TSaveDialogStart start;
    try {
        TOpenStore open(store, false);
        start.Folder = store.ReadText(kRecentSection, SaveDialogKey(kind, "Folder")).value_or(std::string());
        start.FilterIndex = std::max(0, store.ReadInteger(kRecentSection, SaveDialogKey(kind, "Filter"), 0));
    } catch (const std::exception&) {
        // Returns a fresh value, so a folder read before the filter failed is not handed out by
        // itself.
        return {};
    }
    return start;
}

void SaveSaveDialogStart(SettingsStore& store, TSaveKind kind, const TSaveDialogStart& start)
{
    store.Open(true);
    try {
        store.WriteText(kRecentSection, SaveDialogKey(kind, "Folder"), start.Folder);
        store.WriteInteger(kRecentSection, SaveDialogKey(kind, "Filter"), start.FilterIndex);
    } catch (...) {
        store.Close();
        throw;
    }
    if (!store.Close())
        throw std::runtime_error(store.Location() + ": the save dialog's folder could not be written");
}

bool IsSaveDialogKey(const std::string& section, const std::string& key)
{
    if (section != kRecentSection)
        return false;
    // A new TSaveKind must be added here and named in SaveDialogKey, which treats any kind it does
    // not test for as Export.
    for (const TSaveKind kind : {TSaveKind::Texture, TSaveKind::Source, TSaveKind::Export})
        if (key == SaveDialogKey(kind, "Folder") || key == SaveDialogKey(kind, "Filter"))
            return true;
    return false;
}

void AddRecentObject(std::vector<std::string>& paths, const std::string& path)
{
    // Removing first moves a known path to the front instead of listing it twice: {a, b, c} with c
    // added gives {c, a, b}. A list grown past the limit then loses its last, oldest entry.
    RemoveRecentObject(paths, path);
    paths.insert(paths.begin(), path);
    if (paths.size() > std::size_t(kRecentObjectCount))
        paths.resize(std::size_t(kRecentObjectCount));
}

bool RemoveRecentObject(std::vector<std::string>& paths, const std::string& path)
{
    // Paths are compared as exact text, so two spellings of one file are two entries.
    const auto it = std::find(paths.begin(), paths.end(), path);
    if (it == paths.end())
        return false;
    paths.erase(it);
    return true;
}

bool IsProjectFile(const std::string& path) { return LowerExtension(path) == kProjectExtension; }
