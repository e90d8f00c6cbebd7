#include "object/obj_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "base/file_bytes.h"
#include "base/file_names.h"
#include "imageio/picture.h"
#include "base/uninit_vector.h"
#include "object/texture_layout.h"

namespace {

// Tabs are not replaced in the text (it may not be ours to change): every test treats them as
// the spaces they would have become.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsTrimmed(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
}

// The text's lines, cleaned, in place: no copy of the text is made.
class CleanLines {
public:
    explicit CleanLines(std::string_view text) : text_(text), nextLf_(Find('\n')), nextCr_(Find('\r')) {}

    bool Next(std::string_view& line)
    {
        if (at_ >= text_.size())
            return false;
        // The next CR and the next LF are each searched for only once they are behind us, so
        // that a file with just one kind of line end is not rescanned to its end at every line.
        if (nextLf_ < at_)
            nextLf_ = Find('\n');
        if (nextCr_ < at_)
            nextCr_ = Find('\r');
        const std::size_t stop = nextLf_ < nextCr_ ? nextLf_ : nextCr_;
        const char* first = text_.data() + at_;
        const char* last = text_.data() + stop;
        at_ = stop + 1;
        if (stop == nextCr_ && nextLf_ == stop + 1)
            at_ = stop + 2;
        ++number_;

        while (first != last && IsTrimmed(*first))
            ++first;
        while (last != first && IsTrimmed(last[-1]))
            --last;
        line = std::string_view(first, std::size_t(last - first));
        return true;
    }

    // 1 for the first line.
    std::size_t Number() const { return number_; }

private:
    // The position of the next c at or after at_, or the text's size.
    std::size_t Find(char c) const
    {
        if (at_ >= text_.size())
            return text_.size();
        const void* found = std::memchr(text_.data() + at_, c, text_.size() - at_);
        return found ? std::size_t(static_cast<const char*>(found) - text_.data()) : text_.size();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t nextLf_;
    std::size_t nextCr_;
    std::size_t number_ = 0;
};

// Tokens separated by runs of spaces.
class Tokens {
public:
    explicit Tokens(std::string_view line) : rest_(line) {}

    bool Next(std::string_view& token)
    {
        std::size_t i = 0;
        while (i < rest_.size() && IsBlank(rest_[i]))
            ++i;
        if (i == rest_.size())
            return false;
        std::size_t j = i;
        while (j < rest_.size() && !IsBlank(rest_[j]))
            ++j;
        token = rest_.substr(i, j - i);
        rest_.remove_prefix(j);
        return true;
    }

private:
    std::string_view rest_;
};

// For a cleaned line, which begins with a token: one more than the blanks followed by a token.
std::size_t CountTokens(std::string_view line)
{
    if (line.empty())
        return 0;
    std::size_t count = 1;
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        count += std::size_t(IsBlank(line[i])) & std::size_t(!IsBlank(line[i + 1]));
    return count;
}

// The first test that matches decides, in this order.
enum class LineKind {
    UseMaterial,
    Position,
    TexCoord,
    Normal,
    Face,
    Other
};

LineKind Classify(std::string_view line)
{
    if (line.size() > 6 && line.starts_with("usemtl") && IsBlank(line[6]))
        return LineKind::UseMaterial;
    if (line.size() >= 2 && line[0] == 'v' && IsBlank(line[1]))
        return LineKind::Position;
    if (line.starts_with("vt"))
        return LineKind::TexCoord;
    if (line.starts_with("vn"))
        return LineKind::Normal;
    if (line.starts_with("f"))
        return LineKind::Face;
    return LineKind::Other;
}

// The second token of a "usemtl " line, if there is one.
bool MaterialName(std::string_view line, std::string_view& name)
{
    Tokens tokens(line);
    std::string_view keyword;
    return tokens.Next(keyword) && tokens.Next(name);
}

// A whole token in the C locale's number syntax (an optional "+" allowed, as people write it);
// anything else, a prefix followed by junk, "nan", "inf" or a value beyond the range of a
// double, is 0: only finite numbers reach the geometry.
double ReadNumber(std::string_view token)
{
    const char* first = token.data();
    const char* const last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return 0;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last || first == last || !std::isfinite(value))
        return 0;
    return value;
}

// Far beyond any count of entries, and far from overflowing when added to one.
constexpr std::int64_t kIndexSaturation = std::int64_t(1) << 60;

// An optional sign and decimal digits; anything else (the empty field too) is 1. Magnitudes past
// kIndexSaturation are held there: they name no entry either way.
std::int64_t ReadIndex(std::string_view field)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    if (i == field.size())
        return 1;
    std::int64_t value = 0;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c < '0' || c > '9')
            return 1;
        if (value <= kIndexSaturation / 10)
            value = value * 10 + (c - '0');
    }
    if (value > kIndexSaturation)
        value = kIndexSaturation;
    return negative ? -value : value;
}

// The entry an index names among the first readSoFar entries, or nullptr.
template <class T> const T* Resolve(const std::vector<T>& entries, std::size_t readSoFar, std::int64_t index)
{
    const auto count = std::int64_t(readSoFar);
    if (index > 0)
        return index <= count ? &entries[std::size_t(index - 1)] : nullptr;
    if (index < 0 && -index <= count)
        return &entries[std::size_t(count + index)];
    return nullptr;
}

// A check that fails the file: the message, and the line it names (0 for none).
struct Failure {
    std::string Message;
    std::size_t Line = 0;
};

Failure LineFailure(std::size_t number, const std::string& what)
{
    return {"line " + std::to_string(number) + ": " + what, number};
}

// A stretch of the text that ends just after a line feed (or at the text's end), so that it
// holds whole lines, and what the first pass found in it.
struct TChunk {
    std::string_view Text;
    // The first check in the chunk that failed, its line counted from the chunk's start.
    std::optional<Failure> Failed;
    std::size_t Positions = 0, TexCoords = 0;
    // The faces in order, split where a "usemtl" line with a name switches the material: the
    // first run belongs to the material current where the chunk begins.
    struct TRun {
        std::string_view Material; // empty for the first run
        std::size_t Triangles = 0;
        int Part = 0; // set when the chunks are joined
    };
    std::vector<TRun> Runs{TRun{}};
    // Set when the chunks are joined: the entries and faces before the chunk.
    std::size_t PositionStart = 0, TexCoordStart = 0;
    std::vector<std::size_t> FaceStart; // per part
};

// Splits text into about count chunks of whole lines (none for an empty text).
std::vector<TChunk> SplitIntoChunks(std::string_view text, std::size_t count)
{
    std::vector<TChunk> chunks;
    std::size_t begin = 0;
    for (std::size_t k = 1; k <= count && begin < text.size(); ++k) {
        std::size_t end = k == count ? text.size() : std::max(begin, text.size() * k / count);
        if (end < text.size()) {
            const std::size_t lf = text.find('\n', end);
            end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        if (end > begin) {
            TChunk chunk;
            chunk.Text = text.substr(begin, end - begin);
            chunks.push_back(std::move(chunk));
        }
        begin = end;
    }
    return chunks;
}

// Below this many bytes a chunk is not worth a thread.
constexpr std::size_t kMinChunkBytes = 1 << 16;

// Material names by their ASCII case folding, numbered in order of first appearance.
class Materials {
public:
    int FindOrAdd(std::string_view name)
    {
        Fold(name);
        const auto [it, added] = indexOf_.try_emplace(folded_, int(names_.size()));
        if (added)
            names_.emplace_back(name);
        return it->second;
    }

    const std::vector<std::string>& Names() const { return names_; }

private:
    void Fold(std::string_view name)
    {
        folded_.assign(name);
        for (char& c : folded_)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
    }

    std::vector<std::string> names_;
    std::unordered_map<std::string, int> indexOf_;
    std::string folded_;
};

class Reader {
public:
    // With withEntries the reader also notes each corner's position entry (Entries()).
    Reader(std::string_view text, const std::string& partNameForNoMaterial, bool requireTextureCoordinates,
           bool withEntries)
        : text_(text), noMaterialName_(partNameForNoMaterial), requireTextureCoordinates_(requireTextureCoordinates),
          withEntries_(withEntries)
    {}

    TCornerEntries& Entries() { return entries_; }

    // A large text is read in chunks of lines over parallel's threads: each pass runs on the
    // chunks side by side and the chunks are joined in order, so entries, faces and materials
    // come out as from the one chunk of a small text. Throws Failure.
    TOBJStates Read(TParallel parallel)
    {
        const std::size_t count = std::min(std::size_t(4 * parallel.Threads()), text_.size() / kMinChunkBytes);
        const bool oneChunk = parallel.Threads() == 1 || count < 2;
        std::vector<TChunk> chunks = SplitIntoChunks(text_, oneChunk ? 1 : count);
        if (oneChunk) {
            for (TChunk& chunk : chunks)
                ScanChunk(chunk);
        } else {
            parallel.For(int(chunks.size()), [&](int k) { ScanChunk(chunks[std::size_t(k)]); });
        }
        for (const TChunk& chunk : chunks)
            if (chunk.Failed) {
                if (chunks.size() == 1)
                    throw *chunk.Failed;
                // A chunk counts its lines from its own start: one pass over the whole text
                // names the first bad line in file order with its number.
                std::vector<TChunk> whole = SplitIntoChunks(text_, 1);
                ScanChunk(whole.front());
                throw whole.front().Failed.value_or(Failure{"the file failed a check that the whole file passes"});
            }

        TOBJStates object = Join(chunks);
        if (chunks.size() == 1) {
            ReadChunk(chunks.front(), object, true, true);
        } else {
            parallel.For(int(chunks.size()), [&](int k) { ReadChunk(chunks[std::size_t(k)], object, true, false); });
            parallel.For(int(chunks.size()), [&](int k) { ReadChunk(chunks[std::size_t(k)], object, false, true); });
        }
        for (TOBJState& part : object.Parts)
            part.Count = std::int32_t(part.Faces.size());
        return object;
    }

private:
    // The first pass over one chunk: the material runs, every check that can fail the file, and
    // how many entries and faces the second pass will make, so that everything is allocated once
    // at its final size and nothing at all for a file that fails. The counts come from lines
    // that are there, never from a number written in the file.
    void ScanChunk(TChunk& chunk) const
    {
        CleanLines lines(chunk.Text);
        std::string_view line;
        try {
            while (lines.Next(line)) {
                switch (Classify(line)) {
                case LineKind::UseMaterial: {
                    std::string_view name;
                    if (MaterialName(line, name))
                        chunk.Runs.push_back({name, 0, 0});
                    break;
                }
                case LineKind::Position:
                    CheckNumbers(line, 3, lines.Number(), "a position");
                    ++chunk.Positions;
                    break;
                case LineKind::TexCoord:
                    CheckNumbers(line, 2, lines.Number(), "a texture coordinate");
                    ++chunk.TexCoords;
                    break;
                case LineKind::Normal:
                    CheckNumbers(line, 3, lines.Number(), "a normal");
                    break;
                case LineKind::Face:
                    chunk.Runs.back().Triangles += CheckFace(line, lines.Number(), requireTextureCoordinates_);
                    break;
                case LineKind::Other:
                    break;
                }
            }
        } catch (const Failure& failure) {
            chunk.Failed = failure;
        }
    }

    // Joins the scanned chunks in order (materials numbered by first appearance, every chunk's
    // starts) and makes the parts, named, and the entry and face arrays at their final sizes.
    TOBJStates Join(std::vector<TChunk>& chunks)
    {
        std::size_t positions = 0, texCoords = 0;
        int current = 0;
        for (TChunk& chunk : chunks) {
            chunk.PositionStart = positions;
            chunk.TexCoordStart = texCoords;
            positions += chunk.Positions;
            texCoords += chunk.TexCoords;
            for (TChunk::TRun& run : chunk.Runs) {
                if (!run.Material.empty())
                    current = materials_.FindOrAdd(run.Material);
                run.Part = current;
            }
        }
        const std::size_t parts = std::max<std::size_t>(1, materials_.Names().size());
        std::vector<std::size_t> faces(parts, 0);
        for (TChunk& chunk : chunks) {
            chunk.FaceStart = faces;
            for (const TChunk::TRun& run : chunk.Runs)
                faces[std::size_t(run.Part)] += run.Triangles;
        }

        TOBJStates object;
        if (materials_.Names().empty()) {
            object.Parts.push_back({noMaterialName_, 0, {}});
        } else {
            for (const std::string& name : materials_.Names())
                object.Parts.push_back({name, 0, {}});
        }
        object.Count = std::int32_t(object.Parts.size());
        for (std::size_t p = 0; p < parts; ++p)
            if (faces[p] > std::size_t(std::numeric_limits<std::int32_t>::max()))
                throw Failure{"part \"" + object.Parts[p].Name + "\" would have more than 2147483647 faces"};
        for (std::size_t p = 0; p < parts; ++p)
            ResizeWithHugePages(object.Parts[p].Faces, faces[p]);
        positions_.resize(positions);
        texCoords_.resize(texCoords);
        // One entry more than were read stands for the corners whose index names none.
        if (withEntries_ && positions < std::size_t(0xfffffffe)) {
            entries_.EntryCount = std::uint32_t(positions + 1);
            entries_.Parts.resize(parts);
            for (std::size_t p = 0; p < parts; ++p)
                entries_.Parts[p].resize(faces[p] * 3);
        }
        return object;
    }

    // The second pass over one chunk, whose lines passed the checks, in file order so that a face
    // sees only the entries above it: the entries into their places when entries, the faces into
    // their parts' places when faces. The faces of one chunk may be read with its entries; those
    // of many chunks only once the entries of all are in.
    void ReadChunk(const TChunk& chunk, TOBJStates& object, bool entries, bool faces)
    {
        std::size_t positions = chunk.PositionStart, texCoords = chunk.TexCoordStart;
        std::vector<std::size_t> next = chunk.FaceStart;
        std::size_t run = 0;
        auto current = std::size_t(chunk.Runs.front().Part);
        CleanLines lines(chunk.Text);
        std::string_view line;
        while (lines.Next(line)) {
            switch (Classify(line)) {
            case LineKind::UseMaterial: {
                std::string_view name;
                if (MaterialName(line, name))
                    current = std::size_t(chunk.Runs[++run].Part);
                break;
            }
            case LineKind::Position:
                if (entries) {
                    double v[3];
                    ReadNumbers(line, v, 3);
                    positions_[positions] = {v[0], v[1], v[2]};
                }
                ++positions;
                break;
            case LineKind::TexCoord:
                if (entries) {
                    double v[2];
                    ReadNumbers(line, v, 2);
                    texCoords_[texCoords] = {v[0], 1 - v[1]};
                }
                ++texCoords;
                break;
            case LineKind::Face:
                if (faces) {
                    std::vector<TObjFace>& part = object.Parts[current].Faces;
                    std::uint32_t* corners = entries_.Parts.empty() ? nullptr : entries_.Parts[current].data();
                    std::size_t& at = next[current];
                    ForEachTriangle(line, positions, texCoords,
                                    [&](const TReadCorner& a, const TReadCorner& b, const TReadCorner& c) {
                                        if (corners) {
                                            corners[3 * at] = a.Entry;
                                            corners[3 * at + 1] = b.Entry;
                                            corners[3 * at + 2] = c.Entry;
                                        }
                                        SetCorners(part[at++], a.Corner, b.Corner, c.Corner);
                                    });
                }
                break;
            case LineKind::Normal: // never used, so not kept
            case LineKind::Other:
                break;
            }
        }
    }

    static void CheckNumbers(std::string_view line, std::size_t count, std::size_t number, const char* what)
    {
        if (CountTokens(line) < count + 1)
            throw LineFailure(number, std::string(what) + " needs " + (count == 3 ? "three" : "two") + " numbers");
    }

    // The number of triangles the face line gives.
    static std::size_t CheckFace(std::string_view line, std::size_t number, bool requireTextureCoordinates)
    {
        // One pass over the characters: this runs on every face line of the file.
        std::size_t tokens = 0;
        std::size_t bareCorner = std::string_view::npos;
        bool inToken = false;
        bool hasSlash = true;
        for (std::size_t i = 0; i <= line.size(); ++i) {
            const bool blank = i == line.size() || IsBlank(line[i]);
            if (blank) {
                if (inToken && !hasSlash && bareCorner == std::string_view::npos)
                    bareCorner = tokens;
                inToken = false;
            } else {
                if (!inToken) {
                    ++tokens;
                    hasSlash = tokens == 1; // the keyword needs none
                    inToken = true;
                }
                hasSlash |= line[i] == '/';
            }
        }
        if (tokens < 4)
            return 0;
        if (bareCorner != std::string_view::npos && requireTextureCoordinates) {
            Tokens corners(line);
            std::string_view token;
            for (std::size_t t = 0; t < bareCorner; ++t)
                corners.Next(token);
            throw LineFailure(number, NoTextureCoordinatesMessage("face corner \"" + std::string(token) +
                                                                  "\" has no \"/\" and so no texture coordinate"));
        }
        return tokens - 3;
    }

    static void ReadNumbers(std::string_view line, double* values, int count)
    {
        Tokens tokens(line);
        std::string_view token;
        tokens.Next(token);
        for (int i = 0; i < count; ++i)
            values[i] = tokens.Next(token) ? ReadNumber(token) : 0;
    }

    struct TReadCorner {
        TFaceCorner Corner;
        std::uint32_t Entry; // the position's entry, or the count of entries when none
    };

    // The corner resolved against the first positions and texCoords entries; one without "/"
    // (let through only when a layout is to be made) reads its texture field as empty.
    TReadCorner ReadCorner(std::string_view token, std::size_t positions, std::size_t texCoords) const
    {
        const std::size_t slash = token.find('/');
        const std::string_view posField = token.substr(0, slash);
        const std::string_view rest = slash == std::string_view::npos ? std::string_view() : token.substr(slash + 1);
        const std::string_view mapField = rest.substr(0, rest.find('/'));

        TReadCorner corner{{{0, 0, 0}, {0, 0}}, std::uint32_t(positions_.size())};
        if (const TDbl3D* p = Resolve(positions_, positions, ReadIndex(posField))) {
            corner.Corner.Pos = *p;
            corner.Entry = std::uint32_t(p - positions_.data());
        }
        if (const TDbl2D* m = Resolve(texCoords_, texCoords, ReadIndex(mapField)))
            corner.Corner.Map = *m;
        return corner;
    }

    // triangle(a, b, c) for each triangle of the face line's fan, in order.
    template <class Triangle>
    void ForEachTriangle(std::string_view line, std::size_t positions, std::size_t texCoords, Triangle&& triangle) const
    {
        Tokens tokens(line);
        std::string_view keyword, first, second, third;
        tokens.Next(keyword);
        // Fewer than three corners: no face, and nothing in it was checked.
        if (!tokens.Next(first) || !tokens.Next(second) || !tokens.Next(third))
            return;
        const TReadCorner a = ReadCorner(first, positions, texCoords);
        TReadCorner b = ReadCorner(second, positions, texCoords);
        std::string_view token = third;
        do {
            const TReadCorner c = ReadCorner(token, positions, texCoords);
            triangle(a, b, c);
            b = c;
        } while (tokens.Next(token));
    }

    std::string_view text_;
    const std::string& noMaterialName_;
    bool requireTextureCoordinates_;
    Materials materials_;
    std::vector<TDbl3D> positions_;
    std::vector<TDbl2D> texCoords_;
    bool withEntries_;
    TCornerEntries entries_;
};

} // namespace

TReadResult ReadObjText(TOBJStates& object, std::string_view text, const std::string& partNameForNoMaterial,
                        TParallel parallel, bool requireTextureCoordinates, TCornerEntries* entries)
{
    try {
        Reader reader(text, partNameForNoMaterial, requireTextureCoordinates, entries != nullptr);
        object = reader.Read(parallel);
        if (entries)
            *entries = std::move(reader.Entries());
        return {};
    } catch (const Failure& failure) {
        return ReadFailure(failure.Message, failure.Line);
    } catch (const std::bad_alloc&) {
        return ReadFailure("not enough memory for the mesh");
    }
}

TReadResult LoadObjFile(TOBJStates& object, const std::string& fileName, TParallel parallel,
                        bool requireTextureCoordinates, TCornerEntries* entries)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadFileBytes(fileName);
    } catch (const TFileError& error) {
        return ReadFailure(error.what());
    } catch (const std::bad_alloc&) {
        return ReadFailure(fileName + ": not enough memory to hold the file");
    } catch (const std::length_error&) {
        return ReadFailure(fileName + ": the file is too large to hold in memory");
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TReadResult result = ReadObjText(object, text, WithoutExtension(WithoutFolder(fileName)), parallel,
                                     requireTextureCoordinates, entries);
    if (!result)
        result.Message = fileName + ": " + result.Message;
    return result;
}
