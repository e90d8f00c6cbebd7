// texora-mesh-reader: reads one mesh through the assimp library for texora and texora-cli, in a
// process of its own, so that the library's crash or endless loop on a hostile file ends this
// process and not theirs (see TAssimpOptions::Isolate).

#include <cstdlib>

#include "object/assimp_reader.h"

// Ends without the exit handlers: the library leaves some of its objects behind on bad files,
// which the end of the process frees, and a leak check at exit would turn a result already
// written into a failure.
int main(int argc, char** argv) { std::_Exit(RunMeshReader(argc, argv)); }
