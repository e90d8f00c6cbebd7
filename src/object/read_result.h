#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// How an object reader ended. Every reader here (sculpt map, OBJ, COLLADA) and LoadObject report
// in this one form, as every image reader throws TFileError: Ok, or the message saying why not
// and, where the reader knows it, the line it stopped at or every problem it met.
struct [[nodiscard]] TReadResult {
    bool Ok = true;
    // Why not; empty when Ok. A reader given a file name begins the message with that name.
    std::string Message;
    // The 1-based line of the text that failed a check (OBJ); 0 when no line is named.
    std::size_t Line = 0;
    // A reader that goes on past a problem (COLLADA) lists every one met, in order, a line each,
    // under Heading; Message then ends with ProblemList().
    std::string Heading;
    std::vector<std::string> Problems;

    explicit operator bool() const { return Ok; }

    // "Heading: " followed by every problem, each after a CR LF, as the window's error box shows
    // them; empty when no problem is listed.
    std::string ProblemList() const
    {
        if (Problems.empty())
            return {};
        std::string list = Heading + ": ";
        for (const std::string& problem : Problems)
            list += "\r\n" + problem;
        return list;
    }
};

// A failed result with this message (and the line it names, if any).
inline TReadResult ReadFailure(std::string message, std::size_t line = 0)
{
    TReadResult result;
    result.Ok = false;
    result.Message = std::move(message);
    result.Line = line;
    return result;
}
