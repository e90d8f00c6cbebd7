// dump OBJECT [--rotate X,Y,Z]: every face of the object as JSON, 27 numbers a face.

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/options.h"

namespace {

// Reads and checks the options before the session starts, so a usage error comes before the file
// is opened. The JSON then goes out face by face instead of being gathered in memory first.
int Dump(std::span<const std::string> args, const TCommandContext& context, TRunState& run)
{
    TObjectChoice choice("dump");
    std::optional<TRotation> rotation;
    std::int32_t layout = 0;
    TOptionReader options("dump", args);
    for (std::string name, value; options.Next(name, value, {"--sphere"});) {
        if (choice.Take(name, value))
            continue;
        else if (name == "--rotate")
            rotation = ParseRotation(value);
        else if (name == "--layout")
            layout = ParseLayout(name, value);
        else
            throw UsageError{"dump: unknown option '" + name + "'"};
    }
    choice.Check();

    TSession session = StartSession(context);
    session.Settings.Layout = layout;
    // No fallback here: a file that cannot be used throws ObjectError before the first byte of
    // JSON is written.
    const TLoadReport report = OpenObject(session, choice.File, false, false, context, run);
    if (rotation)
        SetRotations(session, *rotation);

    const TOBJStates& object = session.Work.CurrentObject;
    std::ostream& out = context.Out;
    out << "{\"object_kind\": " << int(report.ObjectKind) << ", \"parts\": [";
    for (std::size_t p = 0; p < object.Parts.size(); ++p) {
        const TOBJState& part = object.Parts[p];
        out << (p ? "," : "") << "\n {\"name\": " << JsonString(part.Name) << ", \"faces\": [";
        for (std::size_t f = 0; f < part.Faces.size(); ++f) {
            // Takes the face as 27 doubles in a row, so the order of its fields in memory is the
            // order of the numbers printed; a change to TObjFace changes this output.
            const double* values = reinterpret_cast<const double*>(&part.Faces[f]);
            // The comma goes before every face but the first, which leaves none trailing before
            // the closing bracket.
            std::string line = f ? ",\n  [" : "\n  [";
            for (int k = 0; k < 27; ++k)
                line += (k ? ", " : "") + JsonNumber(values[k]);
            line += "]";
            // A failed write ends the document here; the command reports it as a failure.
            if (!(out << line))
                return kExitFailure;
        }
        out << "]}";
    }
    out << "]}\n";
    return kExitSuccess;
}

} // namespace

int RunDump(std::span<const std::string> args, const TCommandContext& context)
{
    // The body runs before RunGuarded returns, so capturing by reference is enough.
    return RunGuarded(context, [&](TRunState& run) { return Dump(args, context, run); });
}
