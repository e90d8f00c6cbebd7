/*
 * Splits paths at their last slash and dot and recognises the names that numbering makes. The
 * extension helpers rest on ExtensionStart, so they agree on where a name ends. NumberingStem cuts
 * exactly what TrailingNumber accepts, and IsNumberedName compares a whole or cut name with such a
 * stem.
 */
#include "base/file_names.h"

std::size_t ExtensionStart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: a.b/tex has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path.size();
    return dot;
}

std::string LowerExtension(const std::string& path)
{
    std::string ext = path.substr(ExtensionStart(path));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

std::string WithoutExtension(const std::string& path) { return path.substr(0, ExtensionStart(path)); }

std::string WithoutFolder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int TrailingNumber(const std::string& base)
{
    if (base.size() <= 4 || base[base.size() - 4] != '_')
        return 0;
    int value = 0;
    for (std::size_t i = base.size() - 3; i < base.size(); ++i) {
        if (base[i] < '0' || base[i] > '9')
            return 0;
        value = value * 10 + (base[i] - '0');
    }
    // tex_005 gives 5; tex_000 gives 0, so NumberingStem leaves its digits on.
    return value;
}

std::string NumberingStem(const std::string& base)
{
    return TrailingNumber(base) > 0 ? base.substr(0, base.size() - 4) : base;
}

bool IsNumberedName(const std::string& name, const std::string& stem, const std::string& extension, bool cut)
{
    // What is left of a cut name only has to begin what it stands for.
    auto sameOrBegins = [cut](const std::string& rest, const std::string& whole) {
        // With cut, the rest .p passes for .png, being a shorter beginning of it.
        return rest == whole || (cut && whole.compare(0, rest.size(), rest) == 0 && rest.size() < whole.size());
    };
    if (name.size() < stem.size())
        return cut && stem.compare(0, name.size(), name) == 0;
    if (name.compare(0, stem.size(), stem) != 0)
        return false;
    const std::string rest = name.substr(stem.size());
    if (sameOrBegins(rest, extension))
        return true;
    if (rest.empty() || rest[0] != '_')
        return false;
    std::size_t end = 1;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9')
        ++end;
    if (end == rest.size())
        return cut;
    // The underscore counts in end, so more than 3 means at least three digits: _001.png reaches
    // 4, _01.png only 3.
    return end > 3 && sameOrBegins(rest.substr(end), extension);
}
