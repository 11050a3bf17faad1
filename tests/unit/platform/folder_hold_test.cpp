// A run holds the folder it writes into by a lock on the first byte of
// mugtools.lock in it. The holders here are other processes, as other runs
// are: one that is still going refuses the hold, one that ended does not.

#include "platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FolderHold : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("folder_hold_test_" + std::to_string(random()));
        fs::create_directory(folder_);
    }
    void TearDown() override {
        for (const pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        fs::remove_all(folder_);
    }
    std::string folder() const {
        return folder_.string();
    }
    std::string lock_file() const {
        return (folder_ / "mugtools.lock").string();
    }

    // What hold_folder gives in a process of its own that then ends.
    platform::folder_hold hold_in_other_process() const {
        const pid_t child = fork();
        if (child == 0) {
            _exit(static_cast<int>(platform::hold_folder(folder())));
        }
        int status = 0;
        waitpid(child, &status, 0);
        return static_cast<platform::folder_hold>(WEXITSTATUS(status));
    }

    // Starts a process that takes the hold (or, given a lock, that lock on
    // the lock file) and keeps it until it is killed; returns once it has it.
    pid_t start_holder(short classic_lock_type = 0) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            bool held = false;
            if (classic_lock_type == 0) {
                held = platform::hold_folder(folder()) == platform::folder_hold::held;
            } else {
                // A lock of the process, as Wine's server takes for a Windows
                // program's LockFileEx.
                const int file = open(lock_file().c_str(), O_RDWR | O_CREAT, 0666);
                struct flock lock {};
                lock.l_type = classic_lock_type;
                lock.l_whence = SEEK_SET;
                lock.l_start = 0;
                lock.l_len = 1;
                held = file >= 0 && fcntl(file, F_SETLK, &lock) == 0;
            }
            const char answer = held ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char answer = 0;
        EXPECT_EQ(read(ready[0], &answer, 1), 1);
        close(ready[0]);
        EXPECT_EQ(answer, 'y');
        children_.push_back(child);
        return child;
    }

    void end(pid_t child, int signal_number) {
        kill(child, signal_number);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        std::erase(children_, child);
    }

    fs::path folder_;
    std::vector<pid_t> children_;
};

TEST_F(FolderHold, ALiveRunsHoldIsRefusedAndAnEndedOnesIsNot) {
    for (const int signal_number : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const pid_t first = start_holder();
        EXPECT_EQ(hold_in_other_process(), platform::folder_hold::held_by_another_run);
        // Within one process too: each hold is a lock of its own opening.
        EXPECT_EQ(platform::hold_folder(folder()), platform::folder_hold::held_by_another_run);

        end(first, signal_number);

        // The lock file stays; its lock went with the process.
        EXPECT_TRUE(fs::is_regular_file(lock_file()));
        EXPECT_EQ(hold_in_other_process(), platform::folder_hold::held);
    }
}

TEST_F(FolderHold, TheLockFileIsMadeOnceAndKept) {
    EXPECT_EQ(hold_in_other_process(), platform::folder_hold::held);
    ASSERT_TRUE(fs::is_regular_file(lock_file()));
    std::ofstream(lock_file(), std::ios::app) << "anything";
    EXPECT_EQ(hold_in_other_process(), platform::folder_hold::held);
    EXPECT_EQ(fs::file_size(lock_file()), 8U);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// Wine turns a Windows program's LockFileEx into a lock of the process on the
// same byte: the two kinds exclude each other both ways.
TEST_F(FolderHold, ALockOfTheProcessOnTheFirstByteExcludesTheHoldBothWays) {
    for (const short type : {static_cast<short>(F_WRLCK), static_cast<short>(F_RDLCK)}) {
        SCOPED_TRACE(type == F_WRLCK ? "write lock" : "read lock");
        const pid_t other = start_holder(type);
        EXPECT_EQ(hold_in_other_process(), platform::folder_hold::held_by_another_run);
        end(other, SIGKILL);
    }
    const pid_t holder = start_holder();
    const int file = open(lock_file().c_str(), O_RDWR);
    ASSERT_GE(file, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    EXPECT_EQ(fcntl(file, F_GETLK, &lock), 0);
    EXPECT_EQ(lock.l_type, F_WRLCK);
    EXPECT_EQ(lock.l_start, 0);
    EXPECT_EQ(lock.l_len, 1);
    close(file);
    end(holder, SIGKILL);
}

TEST_F(FolderHold, ALinkAtTheLockFileIsReplacedByAPlainFileNeverFollowed) {
    const fs::path target_file = folder_ / "the user's file";
    const fs::path target_folder = folder_ / "the user's folder";
    std::ofstream(target_file) << "the user's";
    fs::create_directory(target_folder);
    const struct {
        const char* name;
        fs::path target;
    } cases[] = {
        {"a link to a file", target_file},
        {"a link to a folder", target_folder},
        {"a link that leads nowhere", folder_ / "nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.target, lock_file());
        const pid_t holder = start_holder();
        EXPECT_EQ(hold_in_other_process(), platform::folder_hold::held_by_another_run);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock_file())));
        end(holder, SIGKILL);
        fs::remove(lock_file());
    }
    // Nothing was written through the links, nothing made where they led.
    std::ifstream target(target_file);
    std::string kept;
    std::getline(target, kept);
    EXPECT_EQ(kept, "the user's");
    EXPECT_EQ(fs::file_size(target_file), kept.size());
    EXPECT_TRUE(fs::is_empty(target_folder));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "nothing")));
}

TEST_F(FolderHold, AnEntryThatIsNoFileAtTheLockFileBlocksTheRunAndStays) {
    const struct {
        const char* name;
        void (*make)(const fs::path& lock_file);
        fs::file_type type;
    } cases[] = {
        {"a folder", [](const fs::path& lock_file) { fs::create_directory(lock_file); },
         fs::file_type::directory},
        {"a FIFO", [](const fs::path& lock_file) { ASSERT_EQ(mkfifo(lock_file.c_str(), 0666), 0); },
         fs::file_type::fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(lock_file());
        EXPECT_EQ(platform::hold_folder(folder()), platform::folder_hold::blocked);
        EXPECT_EQ(fs::symlink_status(lock_file()).type(), c.type);
        fs::remove_all(lock_file());
    }
    // A device (the null device's numbers) can be planted only by the
    // superuser.
    if (geteuid() == 0) {
        ASSERT_EQ(mknod(lock_file().c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        EXPECT_EQ(platform::hold_folder(folder()), platform::folder_hold::blocked);
        EXPECT_EQ(fs::symlink_status(lock_file()).type(), fs::file_type::character);
    }
}

// A folder that takes files but whose lock file the run may not write: the
// run would write unheld, so the hold says so instead of passing for one
// that holds no folder. The superuser writes any file, so the run is made
// another user's (nobody's) in a folder of that user's.
TEST_F(FolderHold, ALockFileThatCannotBeWrittenLeavesTheFolderUnlockable) {
    std::ofstream(lock_file()) << "";
    const bool superuser = geteuid() == 0;
    const uid_t nobody = 65534;
    if (superuser) {
        ASSERT_EQ(chown(folder().c_str(), nobody, nobody), 0);
        fs::permissions(lock_file(), fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
    } else {
        fs::permissions(lock_file(), fs::perms::owner_read);
    }
    const pid_t child = fork();
    if (child == 0) {
        if (superuser && (setgid(nobody) != 0 || setuid(nobody) != 0)) {
            _exit(100);
        }
        _exit(static_cast<int>(platform::hold_folder(folder())));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(static_cast<platform::folder_hold>(WEXITSTATUS(status)),
              platform::folder_hold::unlockable);
    EXPECT_EQ(fs::symlink_status(lock_file()).type(), fs::file_type::regular);
}

TEST_F(FolderHold, WhereNoLockFileCanBeHadTheRunGoesOnUnheld) {
    EXPECT_EQ(platform::hold_folder((folder_ / "missing").string()), platform::folder_hold::unheld);
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
    if (geteuid() != 0) {
        fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_EQ(platform::hold_folder(folder()), platform::folder_hold::unheld);
        fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_FALSE(fs::exists(lock_file()));
    }
}

} // namespace
