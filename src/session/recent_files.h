#pragma once

#include <string>
#include <vector>

#include "session/settings.h"

// File > Open Recent: the objects opened last, newest first, kept in the settings store's
// section "Recent" as the texts "Object 1" to "Object 10". An empty list writes nothing, so a
// store that never saw an object stays as it was.

inline constexpr int kRecentObjectCount = 10;

// The list as stored: empty texts and repeats are left out. The store is opened and closed here.
std::vector<std::string> LoadRecentObjects(SettingsStore& store);
// Writes the list (at most kRecentObjectCount entries); keys of a longer list written before are
// emptied. Throws std::runtime_error naming the store when the values could not be written.
void SaveRecentObjects(SettingsStore& store, const std::vector<std::string>& paths);

// Puts path first, taking out an earlier entry of it, and keeps at most kRecentObjectCount.
void AddRecentObject(std::vector<std::string>& paths, const std::string& path);
// Takes path out of the list; false when it was not there.
bool RemoveRecentObject(std::vector<std::string>& paths, const std::string& path);
