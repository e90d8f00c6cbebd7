/*
 * Checks that a file written through TSafeFile reaches its name only at the commit, and that a
 * TSafeFileSet stopped part way is later finished or undone from its journal. The tests use real
 * files in a temporary folder and judge by what the targets hold and which entries the folder
 * lists, so a leftover temporary file or journal shows up as an extra name. Failures are provoked
 * for real: a file size limit, a read-only folder, forked children that kill themselves. A set
 * goes through Reserve, then Write and Finish for its parts, then Commit; RecoverInterruptedSets
 * plays the part of the next save.
 */
#include "base/safe_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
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

// With a start position of 0, rfind can match only at index 0, so the rest of the text is not
// searched. An empty prefix matches.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

using SafeFileTest = InTempFolder;

TEST_F(SafeFileTest, PutsTheFileInPlaceOnlyOnCommit)
{
    // Touch without a text leaves "old" in the file, which the comparisons here and in later tests
    // rely on.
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
        // The inner block ends the object's life before the checks below, so they see the folder
        // after its destructor has run.
        TSafeFile file("f.bin");
        file.Write(Bytes{'x'});
        // Dropped without a commit, as when an exception leaves the writer.
    }
    EXPECT_EQ(Content("f.bin"), "new");
    EXPECT_EQ(FolderEntries("."), std::set<std::string>{"f.bin"});
}

TEST_F(SafeFileTest, GivesANewFileTheUsualPermissions)
{
    // The mask belongs to the whole process, so it is put back before the assertions, one of which
    // can leave the test early.
    const mode_t previous = umask(022);
    WriteFileSafely("p.bin", Bytes{1});
    umask(previous);
    struct stat info {};
    ASSERT_EQ(stat("p.bin", &info), 0);
    // 0666 less the mask 022 gives 0644. A temporary file made for its owner alone and then merely
    // renamed would show 0600.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(SafeFileTest, NamesTheFileInEveryError)
{
    // A missing folder.
    try {
        // Construction alone has to throw: the temporary file belongs beside the target, and that
        // folder does not exist.
        TSafeFile file("nowhere/f.bin");
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        EXPECT_TRUE(StartsWith(error.what(), "nowhere/f.bin: cannot create the file (")) << error.what();
    }
    // A full disk: the write fails, the temporary file goes, the old file stays.
    Touch("full.bin");
    try {
        // Leaving the try block destroys the limit before the handler runs, so it covers only this
        // one write.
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
    // One listing covers all four failures: a temporary file left by any of them would appear
    // here, as would a "nowhere" folder made on the way.
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"full.bin", "busy.bin", "plain"}));
}

// Makes the folder refuse new files while the object lives: by its permissions for a user, by
// a read-only bind mount of it for root, whom permissions do not stop. The mount is made in a
// mount namespace of this process's own, so nothing outside sees it and it goes with the process.
class ReadOnlyFolder {
public:
    // A step that fails for root is recorded in problem_ and not thrown, so a caller has to look
    // at Problem() before relying on the lock.
    explicit ReadOnlyFolder(const std::string& dir) : dir_(dir)
    {
        if (::geteuid() != 0) {
            // Read and execute stay, so files inside can still be listed and opened; creating,
            // renaming or removing entries needs the write bit.
            fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
            return;
        }
        // Each step names what the machine lacks: a chroot, say, has no mount point at "/" to make
        // private, and a container may refuse new namespaces.
        if (::unshare(CLONE_NEWNS) != 0) {
            problem_ = std::string("cannot make a mount namespace: ") + std::strerror(errno);
            return;
        }
        // A new namespace copies the mounts along with their propagation. If / stayed shared, the
        // bind mount below would spread to the namespace outside, so this has to come first.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            problem_ =
                std::string("cannot make the mounts under / private (is / a mount point?): ") + std::strerror(errno);
            return;
        }
        // Binding the folder onto itself turns it into a mount point of its own, whose flags can
        // change without touching the file system around it.
        if (::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            problem_ = std::string("cannot make a bind mount: ") + std::strerror(errno);
            return;
        }
        // Set before the remount, so that the destructor detaches the bind mount even when making
        // it read-only fails.
        mounted_ = true;
        // Linux ignores MS_RDONLY on the call that creates a bind mount, hence a second call.
        // MS_BIND together with MS_REMOUNT limits the change to this mount.
        if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            problem_ = std::string("cannot make the bind mount read-only: ") + std::strerror(errno);
    }
    ~ReadOnlyFolder()
    {
        // Root with no mount made has nothing to take back. MNT_DETACH takes the mount out of the
        // tree at once, even if something in it is still open. For a user the folder ends with
        // mode 0700, whatever it had before.
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
        else if (::geteuid() != 0)
            fs::permissions(dir_, fs::perms::owner_all);
    }
    // A copy would lift the lock while the first object still relies on it.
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
        // Reading and listing still work under the lock, so these checks can run before it is
        // lifted.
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
    // Both writers have their own temporary file by now, and the first to commit gets the name. A
    // taken name is reported by the return value, not by an exception.
    EXPECT_TRUE(first.CommitNew());
    EXPECT_FALSE(second.CommitNew()) << "took a name another file holds";
    EXPECT_EQ(Content("f.bin"), "a");
    // Both objects are still alive here, so the temporary files, the refused one included, are
    // gone through CommitNew and not through a destructor.
    EXPECT_EQ(FolderEntries("."), std::set<std::string>{"f.bin"}) << "a temporary file stayed";
    first.Undo();
    EXPECT_TRUE(FolderEntries(".").empty()) << "Undo of a new file leaves no file";
}

TEST_F(SafeFileTest, KeepsTheModeOfTheFileItReplaces)
{
    Touch("private.bin");
    // Neither 0600 nor 0751 is what a new file gets under the usual mask (0644), so a match can
    // only come from the replaced file.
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
    // _exit skips destructors and exit handlers, so the child does not run the fixture's cleanup
    // on the folder the parent is still using.
    if (child == 0)
        _exit(0);
    // Until it is waited for, an ended child keeps its process id and would still look alive.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // The temporary names are a dot, the target's name, the process id, two numbers joined by a
    // hyphen, and ".tmp". For child 4242 this one is ".f.bin.4242.3-0.tmp".
    const std::string dead = ".f.bin." + std::to_string(child) + ".3-0.tmp";
    // A killed save of another number of the name: the next save may choose any of them.
    const std::string numbered = ".f_001.bin." + std::to_string(child) + ".0-0.tmp";
    // The parent's id stands for another process that is still running, whose save must not be
    // disturbed.
    const std::string alive = ".f.bin." + std::to_string(getppid()) + ".0-0.tmp";
    const std::string other = ".g.bin." + std::to_string(child) + ".0-0.tmp";
    // Two digits after the underscore, against three in "f_001.bin", make this the name of an
    // unrelated file.
    const std::string notNumbered = ".f_01.bin." + std::to_string(child) + ".0-0.tmp";
    for (const std::string& name : {dead, numbered, alive, other, notNumbered})
        Touch(name, "partial");
    WriteFileSafely("f.bin", Bytes{1});
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"f.bin", alive, other, notNumbered}));

    // A save of several files looks at the folder once for all their names, also names that
    // end in digits and dots as the temporary names do; names of another shape stay.
    const std::string id = std::to_string(child);
    // The first target itself contains "1.2-3", which looks like the tail of a temporary name, so
    // the name has to be matched whole. The second is asked for below as "./u.tga", with a folder
    // part in front.
    const std::vector<std::string> stale = {".t-05.1.2-3.png." + id + ".0-1.tmp", ".u.tga." + id + ".17-0.tmp"};
    // In order: only one number before ".tmp", a letter in front of the id, no dot before the id,
    // a target not asked for, and this process's own id, which is alive.
    const std::vector<std::string> kept = {".t-05.1.2-3.png." + id + ".0.tmp", ".t-05.1.2-3.png.x" + id + ".0-1.tmp",
                                           ".t-05.1.2-3.png" + id + ".0-1.tmp", ".v.tga." + id + ".0-0.tmp",
                                           ".u.tga." + std::to_string(getpid()) + ".0-0.tmp"};
    for (const std::vector<std::string>& names : {stale, kept})
        for (const std::string& name : names)
            Touch(name, "partial");
    RemoveStaleTemporaries({"t-05.1.2-3.png", "./u.tga"});
    std::set<std::string> expected = {"f.bin", alive, other, notNumbered};
    expected.insert(kept.begin(), kept.end());
    EXPECT_EQ(FolderEntries("."), expected);
}

// ---------------------------------------------------------------------------------------------
// Save sets

std::vector<std::string> PartNames(const std::string& folder, int count)
{
    // Gives p-00.bin, p-01.bin and so on. The 0 is fixed, so the names keep two digits only for a
    // count up to 10. The first name also gives the set's journal its name, ".p-00.bin.journal".
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(folder + "p-0" + std::to_string(i) + ".bin");
    return names;
}

// The index makes each part's text different, such as "new 2", so parts moved to each other's
// names would be noticed.
std::string PartText(const std::string& tag, std::size_t i) { return tag + " " + std::to_string(i); }

// Leaves the parts written and finished with none moved into place. The result is in the order of
// the names, so files[i] belongs to names[i].
std::vector<std::unique_ptr<TSafeFile>> WriteParts(const std::vector<std::string>& names)
{
    std::vector<std::unique_ptr<TSafeFile>> files;
    for (std::size_t i = 0; i < names.size(); ++i) {
        files.push_back(std::make_unique<TSafeFile>(names[i], false));
        const std::string text = PartText("new", i);
        files.back()->Write(Bytes(text.begin(), text.end()));
        files.back()->Finish();
    }
    return files;
}

// For the names a and b and the end " was undone." this gives: The interrupted save of "a", "b"
// was undone.
std::string SetNotice(const std::vector<std::string>& names, const std::string& end)
{
    std::string notice = "The interrupted save of ";
    for (std::size_t i = 0; i < names.size(); ++i)
        notice += (i > 0 ? ", \"" : "\"") + names[i] + "\"";
    return notice + end;
}

struct KillCase {
    const char* Name;
    bool Replace;
    std::size_t KillAfter; // files moved when the save is killed; past the last: before the journal
    bool LoseATemporary;   // one part's temporary file gone before the next save
    // What recovery is expected to do: true carries the set through to the new files; false takes
    // it back, to the old contents when replacing and to no files at all when the set was new.
    bool Finished;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.Name; }

class SaveSetKillTest : public InTempFolder, public testing::WithParamInterface<KillCase> {};

// A child does the save and kills itself, and the parent then acts as the next save. SIGKILL
// cannot be caught, so no destructor tidies up and the folder stays just as the save left it.
TEST_P(SaveSetKillTest, TheNextSaveFinishesOrUndoesTheSet)
{
    const KillCase& c = GetParam();
    const std::vector<std::string> names = PartNames("", 8);
    if (c.Replace)
        for (std::size_t i = 0; i < names.size(); ++i)
            Touch(names[i], PartText("old", i));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSafeFileSet set(names);
        std::string notices;
        // Exit codes 2 and 3 mark a child that was not killed as planned. The signal check in the
        // parent then fails and prints the raw status, 512 or 768 on Linux.
        if (!set.Reserve(c.Replace, notices))
            _exit(2);
        std::vector<std::unique_ptr<TSafeFile>> files = WriteParts(names);
        if (c.KillAfter > names.size())
            raise(SIGKILL); // while the files are still being written
        // The callback must also come with 0, before the first move; otherwise the case with
        // KillAfter 0 would run on to _exit(3).
        set.Commit(files, c.Replace, [&](std::size_t moved) {
            if (moved == c.KillAfter)
                raise(SIGKILL);
        });
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(fs::exists(".p-00.bin.journal"));
    // The last part is taken because neither 3 nor 5 moves reach it, so its new content exists
    // only in the temporary file. Without that the set cannot be finished and has to be undone.
    if (c.LoseATemporary)
        for (const std::string& entry : FolderEntries("."))
            if (StartsWith(entry, ".p-07.bin."))
                fs::remove(entry);
    // A save of another name clears stale temporary files first: the set's stay for its recovery.
    RemoveStaleTemporaries(names);
    std::string notices;
    RecoverInterruptedSets("", notices);
    // Files stand under the set's names afterwards unless a new set was undone, which leaves the
    // folder empty.
    const bool written = c.Finished || c.Replace;
    for (std::size_t i = 0; written && i < names.size(); ++i)
        EXPECT_EQ(Content(names[i]), PartText(c.Finished ? "new" : "old", i)) << names[i];
    EXPECT_EQ(FolderEntries("."),
              written ? std::set<std::string>(names.begin(), names.end()) : std::set<std::string>());
    // A save killed before Commit is cleared away silently, as no target was touched. One killed
    // inside Commit is reported even with 0 files moved.
    if (c.KillAfter > names.size())
        EXPECT_EQ(notices, "") << "nothing had moved";
    else
        EXPECT_EQ(notices, SetNotice(names, c.Finished ? " was finished." : " was undone."));
    notices.clear();
    // A second recovery has nothing to report, since the first one also removed the journal.
    RecoverInterruptedSets("", notices);
    EXPECT_EQ(notices, "");
}

// Of the 8 parts, 0, 3, 5 or 8 have moved at the kill; 100 lies past them all and stops the child
// before Commit. The names become part of the test names, so they must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, SaveSetKillTest,
                         testing::Values(KillCase{"ReplaceKilledBeforeTheFirstMove", true, 0, false, true},
                                         KillCase{"ReplaceKilledAfterThree", true, 3, false, true},
                                         KillCase{"ReplaceKilledAfterThreeAPartLost", true, 3, true, false},
                                         KillCase{"ReplaceKilledAfterTheLastMove", true, 8, false, true},
                                         KillCase{"ReplaceKilledWhileWriting", true, 100, false, false},
                                         KillCase{"NewKilledAfterFive", false, 5, false, true},
                                         KillCase{"NewKilledAfterFiveAPartLost", false, 5, true, false},
                                         KillCase{"NewKilledWhileWriting", false, 100, false, false}),
                         [](const testing::TestParamInfo<KillCase>& param) { return std::string(param.param.Name); });

TEST_F(SafeFileTest, AFolderTurnedReadOnlyPartWayIsReportedAndTheSetFinishedLater)
{
    fs::create_directory("set");
    {
        // Tried on the empty folder first, so the test can skip before any set exists. The block
        // lifts the lock again, as the parts still have to be written.
        const ReadOnlyFolder probe(dir_ + "/set");
        if (!probe.Problem().empty())
            GTEST_SKIP() << "only a read-only bind mount refuses root, and this machine gives none: "
                         << probe.Problem();
    }
    const std::vector<std::string> names = PartNames("set/", 6);
    for (std::size_t i = 0; i < names.size(); ++i)
        Touch(names[i], PartText("old", i));
    // Declared outside the block below, so the folder is still locked when the set and its files
    // are destroyed and they cannot change anything in it.
    std::optional<ReadOnlyFolder> locked;
    std::string message;
    {
        TSafeFileSet set(names);
        std::string notices;
        ASSERT_TRUE(set.Reserve(true, notices));
        std::vector<std::unique_ptr<TSafeFile>> files = WriteParts(names);
        try {
            // The lock falls after p-00 and p-01 have moved, so the move of p-02 is the one that
            // fails. The probe has already shown that this machine can make the lock.
            set.Commit(files, true, [&](std::size_t moved) {
                if (moved == 2)
                    locked.emplace(dir_ + "/set");
            });
            ADD_FAILURE() << "no error";
        } catch (const TFileError& error) {
            message = error.what();
        }
    }
    EXPECT_TRUE(StartsWith(message, "set/p-02.bin: cannot move the finished file into place (")) << message;
    EXPECT_NE(message.find("); left holding the new files: \"p-00.bin\", \"p-01.bin\"; the journal "
                           "\".p-00.bin.journal\" and the temporary files stay for the next save into the "
                           "folder to finish or undo the set"),
              std::string::npos)
        << message;
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Content(names[i]), PartText(i < 2 ? "new" : "old", i)) << names[i];
    // Recovery has to move the remaining four parts, so the folder must accept changes again
    // first.
    locked.reset();
    std::string notices;
    RecoverInterruptedSets("set/", notices);
    // The notice gives the names without the folder, although the set was saved under "set/".
    EXPECT_EQ(notices,
              SetNotice({"p-00.bin", "p-01.bin", "p-02.bin", "p-03.bin", "p-04.bin", "p-05.bin"}, " was finished."));
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Content(names[i]), PartText("new", i)) << names[i];
    EXPECT_EQ(FolderEntries("set"),
              (std::set<std::string>{"p-00.bin", "p-01.bin", "p-02.bin", "p-03.bin", "p-04.bin", "p-05.bin"}));
}

TEST_F(SafeFileTest, ASetIsReservedByOneSaveAtATime)
{
    const std::vector<std::string> names = PartNames("", 2);
    std::string notices;
    {
        TSafeFileSet first(names);
        ASSERT_TRUE(first.Reserve(false, notices));
        TSafeFileSet second(names);
        // The journal made by the first Reserve is the reservation itself, so the second set is
        // refused although no part has been written yet.
        EXPECT_FALSE(second.Reserve(false, notices)) << "two saves hold one set";
        EXPECT_EQ(FolderEntries("."), std::set<std::string>{".p-00.bin.journal"});
    }
    EXPECT_TRUE(FolderEntries(".").empty()) << "an unused reservation stayed";
    // A file of the journal's name that is no journal is never taken for one.
    Touch(".p-00.bin.journal", "not a journal");
    TSafeFileSet set(names);
    // With a foreign file under the journal's name, a new set just reports the name as taken,
    // while a replacing one throws. Recovery then passes over the file without a notice and leaves
    // its content alone.
    EXPECT_FALSE(set.Reserve(false, notices));
    EXPECT_THROW(set.Reserve(true, notices), TFileError);
    RecoverInterruptedSets("", notices);
    EXPECT_EQ(notices, "");
    EXPECT_EQ(Content(".p-00.bin.journal"), "not a journal");
}

} // namespace
