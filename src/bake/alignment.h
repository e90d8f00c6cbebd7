#pragma once

#include <array>
#include <string>

#include "bake/direction_bake.h"
#include "bake/outline.h"
#include "bake/sources.h"
#include "base/progress.h"
#include "base/thread_pool.h"
#include "object/object_model.h"

// Finding a source's placement from the picture instead of by hand: first the object's silhouette
// from the direction laid over the picture's outline, then every placement refined together so
// the directions agree in colour where they paint the same texels.

struct TAlignOptions {
    // Keep the picture's aspect ratio (x size / y size as the picture's pixels give it) unless
    // off, when the outline may stretch the placement.
    bool KeepAspect = true;
    // The angle weights' limit and sharpness that the refinement by colour weighs the directions'
    // overlaps by, as the bake would make them (its SourceAlpha is not read).
    TDirectionBakeOptions Weights;
    // AlignToOutline only: the camera distance the picture was taken from, as a placement's
    // Distance (0 far away). The silhouette is the one that camera sees, and the placement found
    // carries the distance; one the object does not allow (SourceDistanceProblem) is not searched.
    double Distance = 0;
    // AlignToOutline only: above 0 (with a Distance above 0 to start from), the distance follows the
    // placement as a photo's lens makes it (PhotoDistance): the placement found has Distance =
    // DistancePerSize * XSize, under the silhouette a camera there sees. A placement for which that
    // distance is one the object does not allow is not Found.
    double DistancePerSize = 0;
    // AlignToOutline only: with a Distance above 0, the distance is searched too, within
    // kDistanceRefineSpan either way of where it starts (where the lens puts it, with
    // DistancePerSize), and taken where the silhouette covers the outline better (DistanceRefined).
    bool RefineDistance = false;
};

// How far either way, as a share of itself, alignment may move the distance it starts from: the
// focal lengths in EXIF data are rounded, and a phone's lens may be given for a cropped picture.
inline constexpr double kDistanceRefineSpan = 0.2;

struct TAlignment {
    TSourcePlacement Placement;
    // Intersection over union of the silhouette at Placement and the outline, 0 to 1.
    double Score = 0;
    bool Found = false;
    // Without Found: why the placement was left as it was, to follow the picture's file name.
    std::string Problem;
    // AlignToOutline with RefineDistance: the placement's Distance is the one the search found, not
    // the one it started from.
    bool DistanceRefined = false;
};

// The placement of direction 0 to 5 whose silhouette (as the template shows it) best covers the
// outline of a picture of outline's size. Without outline.Found nothing is searched: Found false
// and the outline's problem. Cancellable through progress (TWorkCancelled); the same bits for
// every thread count.
TAlignment AlignToOutline(const TOBJStates& object, int direction, const TOutline& outline,
                          const TAlignOptions& options, ProgressReporter& progress, TParallel parallel = {});

// Refines the placements of the directions whose start is Found, all together, so that their
// pictures (sources.SourcePictures) agree where they paint the same texels, each direction's
// colour gains free and its silhouette term kept. A direction that would get worse keeps its
// start: one whose colours agree less with the others' (at their refined placements) on texels
// the search never compared, those of a 384 texture edges included, than at its start; a direction
// with none of those texels keeps what the search found. Directions not Found are returned as
// given. Cancellable; the same bits for every thread count.
// The texels that two or more directions see (lit in a Sunrays depth map, angle weight above 0),
// each direction's view of them at least 3 source pixels from an edge in its depth map (the
// silhouette, or one surface in front of another), compare the pictures sampled bilinearly, each pair weighted by the product of its angle weights,
// the gains solved by SolveColourGains; the silhouette term is the area where silhouette and
// outline differ over the silhouette's edge length, squared. Rounds of a search along each
// coordinate (the offsets, the sizes: one scale with KeepAspect) run on a 256 texture, each
// source box-filtered by the whole factor that leaves it at least twice the texture's width, then
// on a 512 texture the same way (a 2000-pixel source is read as it is); an object of many parts
// gets smaller textures, about a million texels in all at most (a quarter of that at 256). The
// directions search side by side, each against the others as the round began. A direction whose
// picture agrees in colour with none of the directions it overlaps (another object's photograph)
// keeps its start and is left out of the others' comparison. Fewer than two directions Found and
// with a picture and an outline of the picture's size: start is returned as it is. A refined
// direction's Score is the intersection over union at the refined placement. A placement's
// Distance is kept: with one above 0 the direction is seen through that camera as the bake sees
// it, and a Distance that SourceDistanceProblem refuses leaves the direction as given.
std::array<TAlignment, kSourceCount> RefineByColour(const TOBJStates& object, const TSources& sources,
                                                    const std::array<TOutline, kSourceCount>& outlines,
                                                    const std::array<TAlignment, kSourceCount>& start,
                                                    const TAlignOptions& options, ProgressReporter& progress,
                                                    TParallel parallel = {});
