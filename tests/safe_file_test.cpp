#include "base/safe_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imageio/picture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

using SafeFileTest = InTempFolder;

TEST_F(SafeFileTest, PutsTheFileInPlaceOnlyOnCommit)
{
    Touch("f.bin");
    {
        TSafeFile file("f.bin");
        file.Write(Bytes{'n', 'e'});
        file.Write(Bytes{'w'});
        EXPECT_EQ(Content("f.bin"), "old") << "replaced before the commit";
        EXPECT_EQ(FolderEntries(".").size(), 2u) << "the temporary file lies beside the target";
        file.Commit();
    }
    EXPECT_EQ(Content("f.bin"), "new");
    EXPECT_EQ(FolderEntries("."), std::set<std::string>{"f.bin"});

    {
        TSafeFile file("f.bin");
        file.Write(Bytes{'x'});
        // Dropped without a commit, as when an exception leaves the writer.
    }
    EXPECT_EQ(Content("f.bin"), "new");
    EXPECT_EQ(FolderEntries("."), std::set<std::string>{"f.bin"});
}

TEST_F(SafeFileTest, GivesANewFileTheUsualPermissions)
{
    const mode_t previous = umask(022);
    WriteFileSafely("p.bin", Bytes{1});
    umask(previous);
    struct stat info {};
    ASSERT_EQ(stat("p.bin", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(SafeFileTest, NamesTheFileInEveryError)
{
    // A missing folder.
    try {
        TSafeFile file("nowhere/f.bin");
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        EXPECT_TRUE(StartsWith(error.what(), "nowhere/f.bin: cannot create the file (")) << error.what();
    }
    // A full disk: the write fails, the temporary file goes, the old file stays.
    Touch("full.bin");
    try {
        const FileSizeLimit limit(10);
        WriteFileSafely("full.bin", Bytes(1000, 7));
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        EXPECT_TRUE(StartsWith(error.what(), "full.bin: cannot write the file (")) << error.what();
    }
    EXPECT_EQ(Content("full.bin"), "old");
    // A target that cannot be replaced: a folder with something in it.
    fs::create_directories("busy.bin/inside");
    try {
        WriteFileSafely("busy.bin", Bytes(10, 7));
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        EXPECT_TRUE(StartsWith(error.what(), "busy.bin: ")) << error.what();
    }
    EXPECT_TRUE(fs::is_directory("busy.bin/inside"));
    // A file where the folder should be.
    Touch("plain");
    try {
        WriteFileSafely("plain/f.bin", Bytes{1});
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        EXPECT_TRUE(StartsWith(error.what(), "plain/f.bin: cannot create the file (Not a directory)")) << error.what();
    }
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"full.bin", "busy.bin", "plain"}));
}

// Makes the folder refuse new files while the object lives: by its permissions for a user, by
// a read-only bind mount of it for root, whom permissions do not stop. The mount is made in a
// mount namespace of this process's own, so nothing outside sees it and it goes with the process.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& dir) : dir_(dir)
    {
        if (::geteuid() != 0) {
            fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
            return;
        }
        // Each step names what the machine lacks: a chroot, say, has no mount point at "/" to make
        // private, and a container may refuse new namespaces.
        if (::unshare(CLONE_NEWNS) != 0) {
            problem_ = std::string("cannot make a mount namespace: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            problem_ =
                std::string("cannot make the mounts under / private (is / a mount point?): ") + std::strerror(errno);
            return;
        }
        if (::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            problem_ = std::string("cannot make a bind mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            problem_ = std::string("cannot make the bind mount read-only: ") + std::strerror(errno);
    }
    ~ReadOnlyFolder()
    {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
        else if (::geteuid() != 0)
            fs::permissions(dir_, fs::perms::owner_all);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Empty when the folder refuses new files; otherwise what the machine could not do.
    const std::string& Problem() const { return problem_; }

private:
    std::string dir_;
    std::string problem_;
    bool mounted_ = false;
};

TEST_F(SafeFileTest, RefusesAFolderWithoutWritePermission)
{
    fs::create_directory("locked");
    Touch("locked/f.bin");
    {
        const ReadOnlyFolder locked(dir_ + "/locked");
        if (!locked.Problem().empty())
            GTEST_SKIP() << "only a read-only bind mount refuses root, and this machine gives none: "
                         << locked.Problem();
        try {
            WriteFileSafely("locked/f.bin", Bytes{1});
            ADD_FAILURE() << "no error";
        } catch (const TFileError& error) {
            EXPECT_TRUE(StartsWith(error.what(), "locked/f.bin: cannot create the file (")) << error.what();
        }
        EXPECT_EQ(Content("locked/f.bin"), "old");
        EXPECT_EQ(FolderEntries("locked"), std::set<std::string>{"f.bin"});
    }
    // The folder takes the file again afterwards.
    WriteFileSafely("locked/f.bin", Bytes{'n', 'e', 'w'});
    EXPECT_EQ(Content("locked/f.bin"), "new");
}

TEST_F(SafeFileTest, CommitsANewFileOnlyUnderAFreeName)
{
    TSafeFile first("f.bin");
    TSafeFile second("f.bin");
    first.Write(Bytes{'a'});
    second.Write(Bytes{'b'});
    EXPECT_TRUE(first.CommitNew());
    EXPECT_FALSE(second.CommitNew()) << "took a name another file holds";
    EXPECT_EQ(Content("f.bin"), "a");
    EXPECT_EQ(FolderEntries("."), std::set<std::string>{"f.bin"}) << "a temporary file stayed";
    first.Undo();
    EXPECT_TRUE(FolderEntries(".").empty()) << "Undo of a new file leaves no file";
}

TEST_F(SafeFileTest, KeepsTheModeOfTheFileItReplaces)
{
    Touch("private.bin");
    ASSERT_EQ(chmod("private.bin", 0600), 0);
    Touch("script.bin");
    ASSERT_EQ(chmod("script.bin", 0751), 0);
    WriteFileSafely("private.bin", Bytes{1});
    WriteFileSafely("script.bin", Bytes{1});
    struct stat info {};
    ASSERT_EQ(stat("private.bin", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(stat("script.bin", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST_F(SafeFileTest, RemovesTheTemporariesOfSavesWhoseProcessIsGone)
{
    // A process that has ended: its id names no process until the system hands it out again.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = ".f.bin." + std::to_string(child) + ".3-0.tmp";
    const std::string alive = ".f.bin." + std::to_string(getppid()) + ".0-0.tmp";
    const std::string other = ".g.bin." + std::to_string(child) + ".0-0.tmp";
    for (const std::string& name : {dead, alive, other})
        Touch(name, "partial");
    WriteFileSafely("f.bin", Bytes{1});
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"f.bin", alive, other}));

    // A save of several files looks at the folder once for all their names, also names that
    // end in digits and dots as the temporary names do; names of another shape stay.
    const std::string id = std::to_string(child);
    const std::vector<std::string> stale = {".t-05.1.2-3.png." + id + ".0-1.tmp", ".u.tga." + id + ".17-0.tmp"};
    const std::vector<std::string> kept = {".t-05.1.2-3.png." + id + ".0.tmp", ".t-05.1.2-3.png.x" + id + ".0-1.tmp",
                                           ".t-05.1.2-3.png" + id + ".0-1.tmp", ".v.tga." + id + ".0-0.tmp",
                                           ".u.tga." + std::to_string(getpid()) + ".0-0.tmp"};
    for (const std::vector<std::string>& names : {stale, kept})
        for (const std::string& name : names)
            Touch(name, "partial");
    RemoveStaleTemporaries({"t-05.1.2-3.png", "./u.tga"});
    std::set<std::string> expected = {"f.bin", alive, other};
    expected.insert(kept.begin(), kept.end());
    EXPECT_EQ(FolderEntries("."), expected);
}

} // namespace
