#include "bake/memory_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

#include "bake/bake.h"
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

TBakeMemoryRequest MakeBakeMemoryRequest(const TOBJStates& object, int txWidth, int depthMapWidth, bool shadow,
                                         int threads)
{
    TBakeMemoryRequest request{object.Parts.size(), FaceCount(object), txWidth, depthMapWidth, shadow, threads, {}};
    request.PartAreas.reserve(object.Parts.size());
    for (const TOBJState& part : object.Parts) {
        TPartTextureArea area;
        area.Faces = part.Faces.size();
        for (const TObjFace& face : part.Faces) {
            const TDbl2D &a = face.Map[0], &b = face.Map[1], &c = face.Map[2];
            const double cross = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
            auto length = [](const TDbl2D& p, const TDbl2D& q) { return std::hypot(q[0] - p[0], q[1] - p[1]); };
            const double perimeter = length(a, b) + length(b, c) + length(c, a);
            // A face far beyond the texture covers at most all of it: NaN and huge values count so.
            area.Area += std::isfinite(cross) ? std::min(std::abs(cross) / 2, 1.0) : 1.0;
            area.Perimeter += std::isfinite(perimeter) ? std::min(perimeter, 4.0) : 4.0;
        }
        request.PartAreas.push_back(area);
    }
    return request;
}

std::uint64_t BakeMemoryBytes(const TBakeMemoryRequest& request)
{
    const std::uint64_t width = std::uint64_t(request.TxWidth > 0 ? request.TxWidth : 0);
    const std::uint64_t texels = Square(width);
    const std::uint64_t layer = texels * sizeof(TPixel32);
    const std::uint64_t texture = FreshTextureBytes(int(width));
    // A texture that does not hold every layer from the start gets the written one in the bake.
    const std::uint64_t written = texture >= std::uint64_t(kLayerCount) * layer ? 0 : layer;
    const std::int64_t r = request.DepthMapWidth;
    const std::int64_t offset = request.Shadow ? std::int64_t(std::nearbyint(1.5 * double(r))) : r;
    const std::uint64_t cells = Square(std::uint64_t(std::max<std::int64_t>(2 * offset - 1, 0)));
    const std::uint64_t depthMap = cells * (sizeof(double) + sizeof(std::int32_t)) + request.FaceCount * sizeof(double);
    const std::uint64_t threads = std::uint64_t(std::max(request.Threads, 1));
    const std::uint64_t parts = request.PartCount;
    // The dilation's copy (layer, weights, row counts), the painted and shaded texels.
    const std::uint64_t painting = layer + 4 * texels;
    // Per texture saved at once: it unpacked (the written layer, weights, covered texels), the
    // composite, its RGB copy and the encoded file.
    const std::uint64_t saving =
        std::min<std::uint64_t>(std::max<std::uint64_t>(parts, 1), threads) * (written + 2 * texels + 3 * layer);
    if (!PaintsPartByPart(std::size_t(parts), int(width), std::size_t(cells), int(threads))) {
        // Every texture unpacked with its shadow mask, weights and covered texels.
        const std::uint64_t perPart = texture + written + 3 * texels;
        return parts * perPart + depthMap + painting + saving;
    }
    const std::uint64_t group = std::min(parts, 4 * threads);
    const std::uint64_t working = written + 3 * texels + painting;
    std::uint64_t packed = 0;
    for (std::size_t p = 0; p < request.PartCount; ++p) {
        // The texels the part's faces may reach after the dilation's two steps of two: each face
        // widened by 4 on every side, with a lattice point's worth for its edges and corners.
        double reach = double(texels);
        if (p < request.PartAreas.size()) {
            const TPartTextureArea& a = request.PartAreas[p];
            const double w = double(width);
            reach = std::min(reach, a.Area * w * w + 7 * a.Perimeter * w + 100 * double(a.Faces));
        }
        // Colour, alpha and weight bytes where painted; the runs' counts where rows change.
        packed += texture + std::uint64_t(5 * reach) + 4 * 2 * 4 * width;
    }
    return packed + group * working + depthMap + saving;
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

std::string BakeMemoryProblem(const TBakeMemoryRequest& request, std::optional<std::uint64_t> available,
                              std::span<const int> widths)
{
    const std::uint64_t need = BakeMemoryBytes(request);
    if (!available || need <= *available)
        return {};
    auto sizeText = [](int w) { return std::to_string(w) + " x " + std::to_string(w); };
    std::string problem = std::to_string(request.PartCount) +
                          (request.PartCount == 1 ? " part needs " : " parts need ") + MemorySizeText(need) +
                          " for their textures and depth map at " + sizeText(request.TxWidth) + ", more than the " +
                          MemorySizeText(*available) + " of memory available";
    int best = 0;
    std::uint64_t bestNeed = 0;
    for (const int w : widths) {
        if (w <= best || w <= 0 || w >= request.TxWidth)
            continue;
        TBakeMemoryRequest smaller = request;
        smaller.TxWidth = w;
        const std::uint64_t n = BakeMemoryBytes(smaller);
        if (n <= *available) {
            best = w;
            bestNeed = n;
        }
    }
    if (best > 0)
        problem += "; at " + sizeText(best) + (request.PartCount == 1 ? " it needs " : " they need ") +
                   MemorySizeText(bestNeed);
    return problem;
}
