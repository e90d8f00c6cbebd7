#include <string>

#include <gtest/gtest.h>

#include "object/object_loader.h"
#include "test_support.h"

namespace {

// A file that is not there is told the same way whichever reader its extension picks.
TEST(LoadObject, AMissingFileGivesOneWordingForEveryReader)
{
    const std::string dir = MakeTempDir("loader-missing");
    NullProgress progress;
    for (const char* name : {"map.tga", "map.png", "map.bmp", "mesh.obj", "mesh.dae"}) {
        const std::string path = dir + "/" + name;
        TOBJStates object;
        const TLoadReport report = LoadObject(object, path, progress);
        EXPECT_TRUE(report.DefaultSphere) << name;
        EXPECT_NE(report.Problem.find(path + ": cannot open the file (No such file or directory)"), std::string::npos)
            << report.Problem;
    }
}

} // namespace
