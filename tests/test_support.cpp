/*
 * Gives the tests their sample-file paths, temporary folders, file input and output, pixel
 * comparison, byte writers and ready-made settings and objects. MakeTempDir records its folders in
 * one process-wide list, whose destructor deletes them at normal exit; InTempFolder builds on it
 * and moves the working directory, which is process-wide too. Touch and Content go through
 * SaveBytes and LoadBytes, which throw when a file cannot be opened. FileSizeLimit and
 * InTempFolder both save the process state they change and put it back afterwards.
 */
#include "test_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/progress.h"
#include "base/safe_file.h"
#include "object/object_loader.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces AddressSanitizer through __has_feature. The check is nested because a
// preprocessor without that macro could not parse the call inside a single condition.
#define TEXORA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces it with a predefined macro. If both branches apply, the repeated definition is
// identical, which the preprocessor accepts.
#define TEXORA_TEST_ASAN 1
#endif
#ifdef TEXORA_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

std::string CorpusDir()
{
    const char* dir = std::getenv("TEXORA_CORPUS_DIR");
    // getenv returns null for an unset variable, so the pointer is tested before the character; a
    // variable set to nothing counts as unset.
    return dir && *dir ? std::string(dir) : std::string(TEXORA_CORPUS_DIR);
}

std::string CorpusPath(const std::string& relative) { return CorpusDir() + "/" + relative; }

// A link to a folder counts as present; a plain file of that name does not.
bool HaveCorpus() { return std::filesystem::is_directory(CorpusDir()); }

std::string MissingCorpusMessage()
{
    return "the shared corpus folder " + CorpusDir() +
           " is absent: put the corpus of sample files there (../shared/corpus beside the checkout), or configure "
           "with -DTEXORA_CORPUS_DIR=FOLDER, or set TEXORA_CORPUS_DIR=FOLDER when running the tests";
}

std::string TestDataPath(const std::string& relative) { return std::string(TEXORA_TEST_DATA_DIR) + "/" + relative; }

namespace {

// The folders MakeTempDir made, removed when the program ends; a forked child that exits
// normally leaves them to the parent.
struct TTempDirs {
    std::vector<std::filesystem::path> Dirs;
    // Taken when the list is first used. A child forked later inherits the value but has another
    // process id, which is how the destructor tells them apart.
    pid_t Owner = ::getpid();
    ~TTempDirs()
    {
        if (::getpid() != Owner)
            return;
        for (const std::filesystem::path& dir : Dirs) {
            // The overload with an error code keeps a failed removal from throwing out of the
            // destructor, which would terminate the program.
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
};

TTempDirs& TempDirs()
{
    // Built on the first call and destroyed at normal exit; a process ended by _exit or a signal
    // never runs the destructor.
    static TTempDirs dirs;
    return dirs;
}

} // namespace

std::string MakeTempDir(const std::string& tag)
{
    // The counter separates folders within one process and the process id separates programs
    // running together: "texora-in-folder-4711-0", then "texora-in-folder-4711-1".
    static int counter = 0;
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("texora-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids come round again, so a folder of this name may remain from an earlier run; it is
    // cleared so that the new one starts empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    TempDirs().Dirs.push_back(dir);
    return dir.string();
}

std::set<std::string> FolderEntries(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

void Touch(const std::string& path, const std::string& content)
{
    SaveBytes(path, std::vector<std::uint8_t>(content.begin(), content.end()));
}

bool LeaveKilledSetSave(const std::vector<std::string>& names, std::size_t moved, bool replace)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Nothing may escape into the test program's copy of itself.
        try {
            TSafeFileSet set(names);
            std::string notices;
            // The parent returns false for a plain exit with any code: 2 here, 3 after a commit
            // that ran to its end, 4 after an exception.
            if (!set.Reserve(false, notices))
                ::_exit(2);
            std::vector<std::unique_ptr<TSafeFile>> files;
            for (std::size_t i = 0; i < names.size(); ++i) {
                files.push_back(std::make_unique<TSafeFile>(names[i], false));
                const std::string text = "new " + std::to_string(i);
                files.back()->Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
                files.back()->Finish();
            }
            // SIGKILL runs no destructors or handlers, so whatever is on disk at that moment
            // stays. The callback compares the count it is given with moved, so 1 kills the child
            // when one file is reported done.
            set.Commit(files, replace, [moved](std::size_t done) {
                if (done == moved)
                    ::raise(SIGKILL);
            });
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(3);
    }
    int status = 0;
    // The status is examined only after waitpid has returned this child; otherwise it would not
    // describe it.
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::string Content(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = LoadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void InTempFolder::SetUp()
{
    previous_ = std::filesystem::current_path();
    dir_ = MakeTempDir("in-folder");
    std::filesystem::current_path(dir_);
}

void InTempFolder::TearDown() { std::filesystem::current_path(previous_); }

void InTempFolder::Fresh()
{
    // previous_ is not taken again, so TearDown still returns to the folder the test began in,
    // however often this runs.
    std::filesystem::current_path(previous_);
    dir_ = MakeTempDir("in-folder");
    std::filesystem::current_path(dir_);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // Ignored before the limit drops: the default action of SIGXFSZ would end the test program at
    // the first write past the limit.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise the
    // soft one again without privileges.
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    // The reverse order of the constructor: the limit is lifted while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
}

std::vector<std::uint8_t> LoadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void SaveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Opening for output empties an existing file, so shorter content leaves no old tail.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void ExpectPixelsLike(const TDecodedImage& expected, const TDecodedImage& actual, TPixelCompare compare,
                      const std::string& what)
{
    // A failed ASSERT returns from this helper only, before any pixel of the smaller image could
    // be read out of range; the calling test goes on.
    ASSERT_EQ(expected.Width, actual.Width) << what;
    ASSERT_EQ(expected.Height, actual.Height) << what;
    int mismatches = 0;
    for (int y = 0; y < expected.Height; ++y)
        for (int x = 0; x < expected.Width; ++x) {
            const std::uint8_t* e = expected.Pixel(x, y);
            const std::uint8_t* a = actual.Pixel(x, y);
            // With alpha 0 on both sides the colours do not count: 10,20,30,0 equals 0,0,0,0.
            bool same = std::equal(e, e + 4, a) || (e[3] == 0 && a[3] == 0);
            if (compare == TPixelCompare::OpaqueInRef)
                same = same || e[3] != 255;
            // This replaces the result above, so the allowance for transparent pixels is gone:
            // 5,0,0,0 against 7,0,0,0 differs. The int parameters keep the subtraction signed.
            if (compare == TPixelCompare::WithinOne)
                same = std::equal(e, e + 4, a, [](int u, int v) { return std::abs(u - v) <= 1; });
            if (same)
                continue;
            // Counting goes on after the third report, so the final check shows the full number.
            if (++mismatches <= 3)
                ADD_FAILURE() << what << " at (" << x << ", " << y << "): expected " << int(e[0]) << "," << int(e[1])
                              << "," << int(e[2]) << "," << int(e[3]) << " got " << int(a[0]) << "," << int(a[1]) << ","
                              << int(a[2]) << "," << int(a[3]);
        }
    EXPECT_EQ(mismatches, 0) << what;
}

void AppendLE16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // The casts keep the low eight bits: 0x1234 gives 34 12, and bits above 16 are dropped.
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void AppendLE32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // The low half goes first: 0x12345678 becomes 78 56 34 12.
    AppendLE16(out, v & 0xffff);
    AppendLE16(out, v >> 16);
}

void AppendBE16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void AppendBE32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // The high half goes first: 0x12345678 becomes 12 34 56 78.
    AppendBE16(out, v >> 16);
    AppendBE16(out, v & 0xffff);
}

void ForEachPrefix(const std::vector<std::uint8_t>& file,
                   const std::function<void(std::span<const std::uint8_t>)>& visit)
{
    // An empty rewrite function switches off both the restoring and the rewriting below.
    ForEachPrefix(file, {}, visit);
}

void ForEachPrefix(const std::vector<std::uint8_t>& file, const std::function<void(std::span<std::uint8_t>)>& rewrite,
                   const std::function<void(std::span<const std::uint8_t>)>& visit)
{
    std::vector<std::uint8_t> buffer = file;
    for (std::size_t n = 0; n < buffer.size(); ++n) {
        const std::span<std::uint8_t> prefix(buffer.data(), n);
        // Undoes the previous rewrite. The bytes from n on need no restoring, since earlier
        // prefixes were shorter.
        if (rewrite)
            std::copy(file.begin(), file.begin() + std::ptrdiff_t(n), buffer.begin());
#ifdef TEXORA_TEST_ASAN
        // Poisoned before rewrite runs, so a rewrite that strays past its prefix is reported as
        // well.
        ASAN_POISON_MEMORY_REGION(buffer.data() + n, buffer.size() - n);
#endif
        if (rewrite)
            rewrite(prefix);
        visit(prefix);
#ifdef TEXORA_TEST_ASAN
        // Lifted before the early return and the next round, because the copy above and the
        // vector's own release touch this memory.
        ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.size());
#endif
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

std::string_view AsText(std::span<const std::uint8_t> bytes)
{
    // The view shares the caller's bytes, which must outlive it.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TSettings UnusualSettings()
{
    TSettings s;
    s.TxWidth = 1024;
    s.MeshTexure = false;
    s.FullBright = false;
    s.RotateX = -12.5;
    s.RotateY = 179.75;
    s.RotateZ = 1.0 / 3.0;
    s.PreViewZoom = 1.35;
    s.SoDir = 2;
    s.Ka = 0.25;
    s.Kd = 0.75;
    // As a double this is 0.30000000000000004, so a store that rounds to few digits is noticed.
    s.Ks = 0.1 + 0.2;
    s.Kp = 12.0;
    s.ShadingType = 1;
    s.LightingType = 3;
    s.SelfShadow = false;
    s.Type = 1;
    s.FileOverWrite = true;
    s.UseDirect2D = true;
    s.EditScaleFactor = 1.5;
    s.EditScaleMax = 2677.5;
    s.EditScaleMin = 200.0;
    s.SoObjWidth = 512;
    s.DepthMapWidth = 2048;
    s.MaximizedWindow = true;
    // The escape ends at the u, which is no hexadecimal digit; a letter from a to f there would be
    // read as part of it.
    s.WebSite = " https://example.net/h\xc3\xa4user?a=1;b=2,c #top ";
    // The index repeats SoDir above; change both together.
    s.CurrentDirection = DirectionTable[2];
    return s;
}

TObjFace Face(const TDbl3D& p0, const TDbl3D& p1, const TDbl3D& p2, const TDbl2D& m0, const TDbl2D& m1,
              const TDbl2D& m2)
{
    // The braces zero the members that are not assigned below.
    TObjFace f{};
    f.Pos[0] = p0;
    f.Pos[1] = p1;
    f.Pos[2] = p2;
    f.Map[0] = m0;
    f.Map[1] = m1;
    f.Map[2] = m2;
    return f;
}

TOBJStates ObjectOf(const std::vector<std::vector<TObjFace>>& parts)
{
    TOBJStates object;
    // The stored count is taken from the list itself, so the two agree, also for an empty part.
    for (const auto& faces : parts)
        object.Parts.push_back({"part", std::int32_t(faces.size()), faces});
    object.Count = std::int32_t(object.Parts.size());
    return object;
}

TOBJStates OnePart(const std::vector<TObjFace>& faces) { return ObjectOf({faces}); }

TOBJStates DefaultSphere()
{
    TOBJStates sphere;
    NullProgress progress;
    BuildDefaultSphere(sphere, progress);
    return sphere;
}
