#pragma once

// The option parsing every command shares. Whatever is wrong with the command line is thrown as
// a UsageError, which the command reports on stderr with exit status 2.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value_range.h"
#include "base/vector_types.h"
#include "bake/sources.h"
#include "object/placement.h"
#include "session/session.h"

// Bad usage: the message goes to stderr and the program exits with status 2.
struct UsageError {
    std::string Message;
};

// A finite number written in full (no leading or trailing text), or nullopt.
std::optional<double> ParseNumber(std::string_view text);

// n comma-separated finite numbers, or nullopt.
std::optional<std::vector<double>> ParseNumbers(std::string_view text, std::size_t n);

// A whole number written in full that fits an int, or nullopt.
std::optional<int> ParseInteger(std::string_view text);

// A direction: its number 0 to 5, or the side its source looks from as the window's buttons
// name it (kDirectionNames: -Y, +X, -Z, +Y, -X, +Z); nullopt otherwise.
std::optional<int> ParseDirection(std::string_view text);
// How messages name the sides that ParseDirection takes besides the numbers.
inline constexpr const char* kDirectionNamesText = "or -Y, +X, -Z, +Y, -X, +Z";

// --rotate's X,Y,Z, each from -180 to 180 degrees.
TRotation ParseRotation(std::string_view text);

// "on" or "off" for option; anything else is a UsageError.
bool ParseOnOff(const std::string& option, const std::string& value);

// The index of value among choices; anything else is a UsageError that lists them.
int ParseChoice(const std::string& option, const std::string& value, const std::vector<std::string>& choices);

// --layout's file or auto: the value of TSettings::Layout (TLayoutMode). Anything else is a
// UsageError that lists them.
std::int32_t ParseLayout(const std::string& option, const std::string& value);

// A number within range.
double ParseInRange(const std::string& option, const std::string& value, TRange<double> range);

// A whole number within range.
int ParseIntegerInRange(const std::string& option, const std::string& value, TRange<std::int32_t> range);

// Three numbers X,Y,Z.
TDbl3D ParseVector(const std::string& option, const std::string& value);

// bake's --source: the image of a direction and, when given, its placement.
struct TSourceRequest {
    int Direction = 0;
    std::string Image;
    std::optional<TSourcePlacement> Placement;
};

// D=IMAGE or D=IMAGE@XOFF,YOFF,XSIZE,YSIZE, D as ParseDirection takes it and the placement
// within the ranges ClampPlacement keeps. The placement is taken from the last "@" when only
// numbers, signs, points and commas follow it: not four numbers there is a UsageError naming the
// placement. Other text after an "@" is part of the image's name.
TSourceRequest ParseSource(const std::string& value);

// --source-turn D=90|180|270 and --source-flip D=h|v: the window's Source > Rotate (a quarter
// turn counter-clockwise) Times times, or its Flip Horizontal (Tag 1) or Flip Vertical (Tag 2)
// once, on direction D's picture.
struct TSourceFlipRequest {
    int Direction = 0;
    int Tag = 0; // as SourceFlip takes it: 0 rotate, 1 horizontal, 2 vertical
    int Times = 1;
};

// D=90, D=180 or D=270, D as ParseDirection takes it; anything else is a UsageError.
TSourceFlipRequest ParseSourceTurn(const std::string& value);
// D=h or D=v, D as ParseDirection takes it; anything else is a UsageError.
TSourceFlipRequest ParseSourceFlip(const std::string& value);

// A UsageError when a request's direction is given no --source: there is no picture to turn.
void CheckSourceFlips(const std::vector<TSourceRequest>& sources, const std::vector<TSourceFlipRequest>& requests);

// Turns and flips the pictures read for the sources (none still decoding: FinishSourceFiles
// first) through the session's SourceFlip step, in the order given; the current direction stays
// as it was.
void ApplySourceFlips(TSession& session, const std::vector<TSourceFlipRequest>& requests);

// --distance: the camera distance of a direction's source, or FromPhoto: the one its picture's
// lens gives for its placement.
struct TDistanceRequest {
    int Direction = 0;
    double Distance = 0;
    bool FromPhoto = false;
};

// D=DIST or D=auto, D as ParseDirection takes it and DIST 0 (far away) or from kMinSourceDistance to
// kMaxSourceDistance; whether the object allows it is told once the object is loaded
// (ApplyDistances).
TDistanceRequest ParseDistance(const std::string& value);

// Gives each request's direction its distance (the last request of a direction counts), after
// the sources and their placements: auto turns the source's From the Photo switch on, a number
// turns it off. A distance the turned object does not allow is a UsageError with
// SourceDistanceProblem's reason, auto for a direction without a source too; auto for a picture
// that carries no focal length throws TFileError naming the picture.
void ApplyDistances(TSession& session, const std::vector<TDistanceRequest>& requests);

// The command's options: "--name value" or "--name=value", flags without a value, and the
// positional arguments in order. Holds args by reference: they must outlive the reader.
class TOptionReader {
public:
    TOptionReader(std::string command, std::span<const std::string> args);

    // False at the end. Sets name (empty for a positional argument) and value. A flag given a
    // value, or an option at the end without one, is a UsageError.
    bool Next(std::string& name, std::string& value, const std::vector<std::string>& flags);

private:
    std::string command_;
    std::span<const std::string> args_;
    std::size_t i_ = 0;
};

// The object of bake, template and dump: one OBJECT file, or --sphere for the default sphere
// (File empty).
struct TObjectChoice {
    explicit TObjectChoice(std::string command);

    // True when the argument named the object; a second object is a UsageError.
    bool Take(const std::string& name, const std::string& value);
    // A UsageError when no object was named.
    void Check() const;
    // Whether an OBJECT or --sphere was given.
    bool Given() const { return given; }

    std::string Command;
    std::optional<std::string> File;

private:
    bool given = false;
};

// The formats a command writes are told by the extension (lower case, with the dot, as
// LowerExtension gives it); any other is a UsageError naming the allowed ones.
void CheckOutExtension(const std::string& command, const std::string& out, const std::vector<std::string>& allowed);

// Takes every "--threads N" (or "--threads=N") out of args, wherever it stands; the last one
// counts. 0 when none is given; N outside kThreadsRange is a UsageError.
int TakeThreadsOption(std::vector<std::string>& args);
