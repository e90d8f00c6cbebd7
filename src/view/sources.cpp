/*
 * Gives each thumbnail slot its own transparent white picture at construction.
 */
#include "view/sources.h"

TSources::TSources()
{
    for (TPicture32& thumbnail : SourceThumbnails)
        thumbnail = TPicture32(kThumbnailSize, kThumbnailSize, 0x00FFFFFF);
}
