#pragma once

#include <string>

// Small helpers for the CLI's JSON output.

// The text as a JSON string literal, quotes included; control characters are escaped.
std::string JsonString(const std::string& text);

// A double that reads back to the same value (17 significant digits); null when not finite,
// since JSON has no NaN or infinity.
std::string JsonNumber(double value);

// A double in the fewest digits that read back to the same value (0.1, not
// 0.10000000000000001); null when not finite.
std::string JsonShortestNumber(double value);
