#include "object/collada_reader.h"

int LoadColladaFile(TOBJStates&, const std::string&, std::string& errorText)
{
    errorText = "\r\nXML Read Error: COLLADA files cannot be read yet";
    return -1;
}
