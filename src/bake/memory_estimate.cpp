#include "bake/memory_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

#include "bake/texture.h"

namespace {

std::uint64_t Square(std::uint64_t n) { return n * n; }

// What a fresh texture of that width holds: its layers as the constructor leaves them.
std::uint64_t FreshTextureBytes(int width) { return sizeof(TTxClass) + TTxClass(width).HeldBytes(); }

// The value of "key: number kB" in a /proc file, in bytes.
std::optional<std::uint64_t> ProcKilobytes(const char* path, const std::string& key)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream fields(line.substr(key.size() + 1));
            std::uint64_t kilobytes = 0;
            if (fields >> kilobytes)
                return kilobytes * 1024;
        }
    return std::nullopt;
}

std::optional<std::uint64_t> ReadNumberFile(const std::string& path)
{
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value)
        return value;
    return std::nullopt; // also "max": no limit
}

// The cgroup v2 limit less the use, for the group this process runs in.
std::optional<std::uint64_t> ControlGroupRoom()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0) {
            const std::string dir = "/sys/fs/cgroup" + line.substr(3);
            const std::optional<std::uint64_t> limit = ReadNumberFile(dir + "/memory.max");
            const std::optional<std::uint64_t> used = ReadNumberFile(dir + "/memory.current");
            if (limit && used)
                return *limit > *used ? *limit - *used : 0;
        }
    return std::nullopt;
}

} // namespace

std::uint64_t BakeMemoryBytes(const TBakeMemoryRequest& request)
{
    const std::uint64_t width = std::uint64_t(request.TxWidth > 0 ? request.TxWidth : 0);
    const std::uint64_t layer = Square(width) * sizeof(TPixel32);
    const std::uint64_t texture = FreshTextureBytes(int(width));
    // A texture that does not hold every layer from the start gets the written one in the bake.
    const std::uint64_t written = texture >= std::uint64_t(kLayerCount) * layer ? 0 : layer;
    // Its shadow mask, and the written layer's weight bytes.
    const std::uint64_t perPart = texture + written + 2 * Square(width);
    const std::int64_t r = request.DepthMapWidth;
    const std::int64_t offset = request.Shadow ? std::int64_t(std::nearbyint(1.5 * double(r))) : r;
    const std::uint64_t cells = Square(std::uint64_t(std::max<std::int64_t>(2 * offset - 1, 0)));
    const std::uint64_t depthMap = cells * (sizeof(double) + sizeof(std::int32_t)) + request.FaceCount * sizeof(double);
    const std::uint64_t scratch = layer + 3 * layer; // the dilation's copy; composite, RGB copy, encoded file
    return std::uint64_t(request.PartCount) * perPart + depthMap + scratch;
}

std::uint64_t TextureSetBytes(const TTextures& textures)
{
    std::uint64_t bytes = 0;
    for (const auto& texture : textures)
        bytes += sizeof(TTxClass) + texture->HeldBytes();
    return bytes;
}

std::optional<std::uint64_t> AvailableMemoryBytes()
{
    std::optional<std::uint64_t> room = ProcKilobytes("/proc/meminfo", "MemAvailable");
    auto least = [&room](std::optional<std::uint64_t> other) {
        if (other && (!room || *other < *room))
            room = other;
    };
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t mapped = ProcKilobytes("/proc/self/status", "VmSize").value_or(0);
        least(limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0);
    }
    least(ControlGroupRoom());
    return room;
}

std::string MemorySizeText(std::uint64_t bytes)
{
    char text[32];
    if (bytes >= (std::uint64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(std::uint64_t(1) << 30));
    else
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / double(1 << 20));
    return text;
}

std::string BakeMemoryProblem(const TBakeMemoryRequest& request, std::optional<std::uint64_t> available)
{
    const std::uint64_t need = BakeMemoryBytes(request);
    if (!available || need <= *available)
        return {};
    return std::to_string(request.PartCount) + (request.PartCount == 1 ? " part needs " : " parts need ") +
           MemorySizeText(need) + " for their textures and depth map at " + std::to_string(request.TxWidth) + " x " +
           std::to_string(request.TxWidth) + ", more than the " + MemorySizeText(*available) + " of memory available";
}
