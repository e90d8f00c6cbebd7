#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/file_error.h"
#include "session/project_file.h"

// A project read is written and read back to the same record, so the reader lets through only
// what the writer can say.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TProject project;
    try {
        project = ReadProjectText({reinterpret_cast<const char*>(data), size}, "/fuzz/p.texora");
    } catch (const TFileError& error) {
        if (std::string_view(error.what()).find("/fuzz/p.texora: ") != 0)
            std::abort();
        return 0;
    }
    if (!(ReadProjectText(ProjectText(project, "/fuzz/p.texora"), "/fuzz/p.texora") == project))
        std::abort();
    return 0;
}
