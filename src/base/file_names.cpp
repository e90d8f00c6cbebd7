#include "base/file_names.h"

std::size_t ExtensionStart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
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
