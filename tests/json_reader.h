#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One JSON value, as the corpus manifests and reference files hold them. Only the fields of its
// kind are set: Bool for a boolean, Number for a number, Text (UTF-8) for a string, Items for an
// array, Members (in file order) for an object.
struct TJson {
    enum class TKind {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    };
    TKind Kind = TKind::Null;
    bool Bool = false;
    double Number = 0;
    std::string Text;
    std::vector<TJson> Items;
    std::vector<std::pair<std::string, TJson>> Members;

    // The first member named key, or nullptr when there is none (also when this is no object).
    const TJson* Find(std::string_view key) const;
    // The first member named key, or a null value when there is none.
    const TJson& operator[](std::string_view key) const;
    // The first member named key; throws std::runtime_error naming the key when there is none.
    const TJson& At(std::string_view key) const;
};

// Reads one JSON document (RFC 8259) with only white space around it. Malformed input, a number
// out of the range of double, an unpaired surrogate escape or nesting deeper than 64 levels
// throws std::runtime_error "JSON at byte N: what", N counted from the start of text.
TJson ParseJson(std::string_view text);

// ParseJson on a whole file; the exception's message begins with the path.
TJson LoadJsonFile(const std::string& path);
