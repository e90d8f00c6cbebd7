/*
 * Turns the text of command-line options into checked values and carries the checked source
 * requests out on a session. Text passes through layers: TOptionReader cuts arguments into names
 * and values, the small parsers answer nullopt for text they cannot read, and the option parsers
 * built on them turn that nullopt, or a value outside its range, into a UsageError that quotes
 * what was typed. The Parse functions need no session, so they can run before a file is loaded;
 * ApplySourceFlips and ApplyDistances come later, on a session whose pictures are read.
 * TakeThreadsOption stands apart and edits the argument list itself.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "cli/json_writer.h"
#include "base/file_error.h"
#include "base/file_names.h"
#include "bake/directions.h"
#include "session/settings.h"

namespace {

// Empty fields are kept, so there is one field more than there are commas: "1,,2" gives "1", ""
// and "2", and an empty text gives one empty field. The views point into text and must not outlive
// it.
std::vector<std::string_view> SplitCommas(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

} // namespace

std::optional<double> ParseNumber(std::string_view text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale, so the decimal sign is a point everywhere. It takes no
    // leading space or plus sign: "+5" is not a number here.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Each test stops something else: ec an empty text or one out of range such as 1e999, ptr a
    // tail as in "12px", and isfinite the words inf and nan, which from_chars reads as numbers.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::vector<double>> ParseNumbers(std::string_view text, std::size_t n)
{
    const std::vector<std::string_view> fields = SplitCommas(text);
    // An empty field counts towards n and then fails as a number, so for n = 3 both "1,2" and
    // "1,2," are refused, the first here and the second in the loop.
    if (fields.size() != n)
        return std::nullopt;
    std::vector<double> values;
    for (std::string_view field : fields) {
        const std::optional<double> value = ParseNumber(field);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

std::optional<int> ParseInteger(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // "12.5" stops at the point, so ptr falls short of end and the text is refused instead of
    // being cut to 12. A number too large for an int sets ec.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<int> ParseDirection(std::string_view text)
{
    // A name's index is its direction number, so "+X" gives 1. Only text that matches no name
    // exactly, capitals included, is tried as a number.
    for (std::size_t d = 0; d < kDirectionNames.size(); ++d)
        if (text == kDirectionNames[d])
            return int(d);
    const std::optional<int> number = ParseInteger(text);
    if (!number || *number < kSoDirRange.Min || *number > kSoDirRange.Max)
        return std::nullopt;
    return number;
}

TRotation ParseRotation(std::string_view text)
{
    const std::optional<std::vector<double>> angles = ParseNumbers(text, 3);
    // The missing value is tested first because the range check reads through angles. Both ends of
    // the range are allowed.
    if (!angles || std::any_of(angles->begin(), angles->end(),
                               [](double a) { return a < kRotateRange.Min || a > kRotateRange.Max; }))
        throw UsageError{"--rotate expects three angles X,Y,Z in degrees from -180 to 180, got '" + std::string(text) +
                         "'"};
    return {(*angles)[0], (*angles)[1], (*angles)[2]};
}

bool ParseOnOff(const std::string& option, const std::string& value)
{
    if (value == "on")
        return true;
    if (value == "off")
        return false;
    throw UsageError{option + " expects on or off, got '" + value + "'"};
}

// Matching is exact, case included. The caller gets an index, so the order of choices carries
// meaning and is not just the order of the message.
int ParseChoice(const std::string& option, const std::string& value, const std::vector<std::string>& choices)
{
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (value == choices[i])
            return int(i);
    std::string list;
    // Joins the choices as a sentence would: three of them read "a, b or c", two read "a or b".
    for (std::size_t i = 0; i < choices.size(); ++i)
        list += (i ? (i + 1 == choices.size() ? " or " : ", ") : "") + choices[i];
    throw UsageError{option + " expects " + list + ", got '" + value + "'"};
}

std::int32_t ParseLayout(const std::string& option, const std::string& value)
{
    // The index is stored as the setting's value, file as 0 and auto as 1, so this order must
    // agree with TLayoutMode.
    return ParseChoice(option, value, {"file", "auto"});
}

double ParseInRange(const std::string& option, const std::string& value, TRange<double> range)
{
    const double lo = range.Min, hi = range.Max;
    const std::optional<double> number = ParseNumber(value);
    // Both bounds are allowed. NaN would pass these two comparisons, but ParseNumber has already
    // turned it into nullopt.
    if (!number || *number < lo || *number > hi)
        throw UsageError{option + " expects a number from " + JsonNumber(lo) + " to " + JsonNumber(hi) + ", got '" +
                         value + "'"};
    return *number;
}

int ParseIntegerInRange(const std::string& option, const std::string& value, TRange<std::int32_t> range)
{
    const int lo = range.Min, hi = range.Max;
    const std::optional<int> number = ParseInteger(value);
    if (!number || *number < lo || *number > hi)
        throw UsageError{option + " expects a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", got '" + value + "'"};
    return *number;
}

TDbl3D ParseVector(const std::string& option, const std::string& value)
{
    const std::optional<std::vector<double>> v = ParseNumbers(value, 3);
    if (!v)
        throw UsageError{option + " expects three numbers X,Y,Z, got '" + value + "'"};
    return {(*v)[0], (*v)[1], (*v)[2]};
}

TSourceRequest ParseSource(const std::string& value)
{
    // Built up front because several checks below end in this same message.
    const std::string bad = "--source expects D=IMAGE[@XOFF,YOFF,XSIZE,YSIZE] with D from 0 to 5 " +
                            std::string(kDirectionNamesText) + ", offsets from -5 to 5 and sizes from 0 to 10, got '" +
                            value + "'";
    // The first "=" ends the direction, so the image's name may hold more of them: "0=a=b.png"
    // names "a=b.png".
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos)
        throw UsageError{bad};
    const std::optional<int> direction = ParseDirection(std::string_view(value).substr(0, eq));
    if (!direction)
        throw UsageError{bad};
    TSourceRequest request;
    request.Direction = *direction;
    request.Image = value.substr(eq + 1);
    const std::size_t at = request.Image.rfind('@');
    if (at != std::string::npos) {
        const std::string_view tail = std::string_view(request.Image).substr(at + 1);
        const std::optional<std::vector<double>> p = ParseNumbers(tail, 4);
        // Only numbers follow: a placement, even when it is not four of them.
        if (!p && tail.find_first_not_of("0123456789+-.,eE") == std::string_view::npos &&
            tail.find_first_of("0123456789") != std::string_view::npos)
            throw UsageError{"--source: the placement '@" + std::string(tail) +
                             "' is not four numbers XOFF,YOFF,XSIZE,YSIZE, got '" + value + "'"};
        if (p) {
            const TSourcePlacement placement{(*p)[0], (*p)[1], (*p)[2], (*p)[3]};
            // The ranges live in ClampPlacement alone: a placement that clamping would change lies
            // outside them and is refused rather than quietly moved.
            TSourcePlacement clamped = placement;
            ClampPlacement(clamped);
            if (!(clamped == placement))
                throw UsageError{bad};
            request.Placement = placement;
            // Cuts the "@" and the placement off the name. This comes last because tail is a view
            // into Image; the numbers are already copied.
            request.Image.resize(at);
        }
    }
    // Catches both "0=" and "0=@0,0,5,5", whose name is empty once the placement is cut off.
    if (request.Image.empty())
        throw UsageError{bad};
    return request;
}

namespace {

// The direction before the "=" of a D=VALUE and what follows it; nullopt when either is missing.
std::optional<std::pair<int, std::string>> SplitDirectionValue(const std::string& value)
{
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    const std::optional<int> direction = ParseDirection(std::string_view(value).substr(0, eq));
    if (!direction)
        return std::nullopt;
    return std::pair(*direction, value.substr(eq + 1));
}

} // namespace

TSourceFlipRequest ParseSourceTurn(const std::string& value)
{
    if (const auto split = SplitDirectionValue(value)) {
        // Compares text with "90", "180" and "270", so "090", "0" and "360" are refused. "180"
        // matches at times = 2, which asks for two quarter turns.
        for (int times = 1; times <= 3; ++times)
            if (split->second == std::to_string(times * 90))
                return {split->first, 0, times};
    }
    throw UsageError{"--source-turn expects D=90, D=180 or D=270 (degrees counter-clockwise) with D from 0 to 5 " +
                     std::string(kDirectionNamesText) + ", got '" + value + "'"};
}

TSourceFlipRequest ParseSourceFlip(const std::string& value)
{
    if (const auto split = SplitDirectionValue(value)) {
        if (split->second == "h")
            return {split->first, 1, 1};
        if (split->second == "v")
            return {split->first, 2, 1};
    }
    throw UsageError{"--source-flip expects D=h (left to right) or D=v (top to bottom) with D from 0 to 5 " +
                     std::string(kDirectionNamesText) + ", got '" + value + "'"};
}

void CheckSourceFlips(const std::vector<TSourceRequest>& sources, const std::vector<TSourceFlipRequest>& requests)
{
    // Compares the two request lists only, so it can run before the pictures are loaded.
    for (const TSourceFlipRequest& request : requests) {
        const bool given = std::any_of(sources.begin(), sources.end(),
                                       [&](const TSourceRequest& s) { return s.Direction == request.Direction; });
        if (!given)
            throw UsageError{std::string(request.Tag == 0 ? "--source-turn" : "--source-flip") + ": direction " +
                             std::to_string(request.Direction) + " has no picture to turn (--source " +
                             std::to_string(request.Direction) + "=IMAGE)"};
    }
}

void ApplySourceFlips(TSession& session, const std::vector<TSourceFlipRequest>& requests)
{
    if (requests.empty())
        return;
    // SourceFlip is given no direction, so each request selects its own first; the user's
    // selection is kept here and put back after the loop.
    const int current = session.Settings.SoDir;
    for (const TSourceFlipRequest& request : requests) {
        SelectSource(session, request.Direction);
        // Requests add up rather than replace each other: a turn of 90 and then one of 180 for the
        // same direction make three quarter turns.
        for (int i = 0; i < request.Times; ++i)
            SourceFlip(session, request.Tag);
    }
    SelectSource(session, current);
}

TDistanceRequest ParseDistance(const std::string& value)
{
    const std::string bad = "--distance expects D=DIST with D from 0 to 5 " + std::string(kDirectionNamesText) +
                            " and DIST 0 (far away), from " + JsonNumber(kMinSourceDistance) + " to " +
                            JsonNumber(kMaxSourceDistance) + ", or auto, got '" + value + "'";
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos)
        throw UsageError{bad};
    const std::optional<int> direction = ParseDirection(std::string_view(value).substr(0, eq));
    if (!direction)
        throw UsageError{bad};
    // Tested before the number, which "auto" is not. The 0 returned with it is a filler;
    // ApplyDistances does not read Distance when FromPhoto is set.
    if (std::string_view(value).substr(eq + 1) == "auto")
        return {*direction, 0, true};
    const std::optional<double> distance = ParseNumber(std::string_view(value).substr(eq + 1));
    // 0 lies outside the range but has a meaning of its own, so it is let through before the
    // bounds are tested.
    if (!distance || (*distance != 0 && (*distance < kMinSourceDistance || *distance > kMaxSourceDistance)))
        throw UsageError{bad};
    return {*direction, *distance, false};
}

void ApplyDistances(TSession& session, const std::vector<TDistanceRequest>& requests)
{
    for (const TDistanceRequest& request : requests) {
        const auto d = std::size_t(request.Direction);
        const std::string option = "--distance " + std::to_string(request.Direction) + "=auto";
        // Tested before the focal length, so that a direction without a picture is told to give
        // one instead of hearing about EXIF data.
        if (request.FromPhoto && session.Sources.SourcePictures[d]->Empty())
            throw UsageError{option + " needs a picture to read the lens from (--source " +
                             std::to_string(request.Direction) + "=IMAGE)"};
        if (request.FromPhoto && !(session.Sources.SourceCameras[d].FocalLength35 > 0))
            ThrowFileError(session.Work.SourceNames[d],
                           "the picture's EXIF data gives no focal length to work its camera's distance out from; "
                           "give --distance " +
                               std::to_string(request.Direction) + "=DIST instead");
        // Runs for numbers too, with false: an earlier auto for the same direction must be
        // switched off before the fixed distance is set below.
        SetSourceDistanceFromPhoto(session, request.Direction, request.FromPhoto);
        try {
            if (request.FromPhoto) {
                // Read back after the switch is on, since the request itself carries no distance.
                // The object may not allow the result, so it is checked here.
                const double distance = session.Sources.SourcePlacements[d].Distance;
                if (const std::string problem =
                        SourceDistanceProblem(session.Work.CurrentObject, request.Direction, distance);
                    !problem.empty())
                    throw std::invalid_argument(problem + " (the lens of " + session.Work.SourceNames[d] +
                                                " puts the camera there for its placement)");
            } else {
                SetSourceDistance(session, request.Direction, request.Distance);
            }
        } catch (const std::invalid_argument& error) {
            // Both branches report a refused distance as invalid_argument, so one handler turns
            // either into bad usage with the same prefix.
            throw UsageError{std::string("--distance: ") + error.what()};
        }
    }
}

TOptionReader::TOptionReader(std::string command, std::span<const std::string> args)
    : command_(std::move(command)), args_(args)
{}

// Each call consumes one argument, or two when an option's value stands in the next one. Names are
// not checked here: the caller must refuse those it does not know. An option that takes no value
// has to be listed in flags, or it swallows the argument after it.
bool TOptionReader::Next(std::string& name, std::string& value, const std::vector<std::string>& flags)
{
    if (i_ >= args_.size())
        return false;
    const std::string& arg = args_[i_++];
    // A single dash does not make an option, so "-" and "-x" are positional, and so is a bare
    // "--".
    if (!arg.starts_with("--") || arg == "--") {
        name.clear();
        value = arg;
        return true;
    }
    const std::size_t eq = arg.find('=');
    name = arg.substr(0, eq);
    const bool isFlag = std::find(flags.begin(), flags.end(), name) != flags.end();
    if (isFlag) {
        if (eq != std::string::npos)
            throw UsageError{command_ + ": " + name + " takes no value"};
        value.clear();
    } else if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
    } else {
        if (i_ >= args_.size())
            throw UsageError{command_ + ": " + name + " needs a value"};
        // Taken whatever it looks like, so values may start with a dash, as in "--rotate -90,0,0".
        value = args_[i_++];
    }
    return true;
}

TObjectChoice::TObjectChoice(std::string command) : Command(std::move(command)) {}

// False leaves the argument to the caller as some other option. An empty name is TOptionReader's
// mark for a positional argument.
bool TObjectChoice::Take(const std::string& name, const std::string& value)
{
    if (!name.empty() && name != "--sphere")
        return false;
    if (given)
        throw UsageError{Command + " takes one OBJECT (or --sphere)"};
    given = true;
    // --sphere leaves File unset, which looks the same as no object at all; given tells the two
    // apart.
    if (name.empty())
        File = value;
    return true;
}

void TObjectChoice::Check() const
{
    if (!given)
        throw UsageError{Command + " needs an OBJECT (or --sphere)"};
}

void CheckOutExtension(const std::string& command, const std::string& out, const std::vector<std::string>& allowed)
{
    // The extension is lowered before the comparison, so the entries of allowed must be lower case
    // themselves.
    const std::string ext = LowerExtension(out);
    if (std::find(allowed.begin(), allowed.end(), ext) != allowed.end())
        return;
    std::string list;
    for (std::size_t i = 0; i < allowed.size(); ++i)
        list += (i ? (i + 1 == allowed.size() ? " or " : ", ") : "") + allowed[i];
    throw UsageError{command + ": --out FILE must end in " + list + ", got '" + out + "'"};
}

int TakeThreadsOption(std::vector<std::string>& args)
{
    int threads = 0;
    // The index moves only past arguments that stay. After an erase the next argument has slid
    // into place i, and stepping on would skip it: ["--threads", "4", "info"] becomes ["info"]
    // with i still 0.
    for (std::size_t i = 0; i < args.size();) {
        std::string value;
        if (args[i] == "--threads") {
            if (i + 1 >= args.size())
                throw UsageError{"--threads needs a value"};
            value = args[i + 1];
            args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i + 2));
        } else if (args[i].starts_with("--threads=")) {
            // 10 is the length of "--threads=". An empty rest is no whole number and is refused
            // below.
            value = args[i].substr(10);
            args.erase(args.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
            continue;
        }
        // Each value is checked as it is found, so a bad one is an error even when a good one
        // follows it.
        threads = ParseIntegerInRange("--threads", value, kThreadsRange);
    }
    return threads;
}
