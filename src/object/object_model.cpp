/*
 * Empties an object for reuse and totals its faces.
 */
#include "object/object_model.h"

void ClearObject(TOBJStates& object)
{
    for (TOBJState& part : object.Parts) {
        part.Faces.clear();
        part.Count = 0;
    }
    object.Parts.clear();
    object.Count = 0;
}

std::size_t FaceCount(const TOBJStates& object)
{
    std::size_t count = 0;
    // Sums array sizes, since Count must match them only once a loader is done.
    for (const TOBJState& part : object.Parts)
        count += part.Faces.size();
    return count;
}
