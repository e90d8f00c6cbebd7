#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/picture.h"

// Where the shared corpus of third-party files and the small fixtures of tests/data live.
std::string CorpusPath(const std::string& relative);
std::string TestDataPath(const std::string& relative);

// A fresh empty folder for one test's files, removed when the process ends is not promised.
std::string MakeTempDir(const std::string& tag);

std::vector<std::uint8_t> LoadBytes(const std::string& path);
void SaveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
