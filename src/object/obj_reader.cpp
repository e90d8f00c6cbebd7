#include "object/obj_reader.h"

int LoadObjFile(TOBJStates&, const std::string& fileName, std::string* problem)
{
    if (problem)
        *problem = fileName + ": OBJ files cannot be read yet";
    return -1;
}
