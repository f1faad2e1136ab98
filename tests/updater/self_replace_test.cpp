/*
 * Checks the replacing of a program file on disk, the launching of a program and the lookup of the
 * running one. The replacement tests build a small folder in a temporary directory, call
 * replaceExecutableAt, and then look at the file's content or exit status and at the names left in
 * the folder. Failures must leave the old file unchanged and no temporary file behind. The refused
 * write runs in a forked child, which reports its error text through a pipe and its outcome
 * through its exit status.
 */
#include "updater/self_replace.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Hidden names are listed too, so a leftover such as .quelmira-backup.__temp__ would show. A set
// makes the comparison independent of directory order.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Gives -1 when the status shows no normal exit, a value no exit status can have.
int exitStatusOf(const fs::path& program) {
  int status = std::system(program.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// /bin/true and /bin/false serve as old and new program: the exit status changing from 0 to 1
// shows that the new file is in place and runs. Mode 0750 is set on the old file only, so finding
// it afterwards shows that it was carried over.
TEST(ReplaceExecutable, PutsTheNewProgramInPlaceKeepingPermissions) {
  TempDir temp;
  fs::create_directories(temp / "app");
  fs::copy_file("/bin/true", temp / "app/quelmira-backup");
  fs::permissions(temp / "app/quelmira-backup", fs::perms(0750));
  fs::copy_file("/bin/false", temp / "new-program");
  ASSERT_EQ(exitStatusOf(temp / "app/quelmira-backup"), 0);

  auto result = replaceExecutableAt(temp / "app/quelmira-backup", temp / "new-program");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(exitStatusOf(temp / "app/quelmira-backup"), 1);
  EXPECT_EQ(fs::status(temp / "app/quelmira-backup").permissions(), fs::perms(0750));
  EXPECT_EQ(namesIn(temp / "app"), std::set<std::string>{"quelmira-backup"});  // no temporary file left
}

TEST(ReplaceExecutable, ReplacesTheTargetOfASymbolicLink) {
  TempDir temp;
  fs::create_directories(temp / "versions");
  writeFile(temp / "versions/quelmira-backup-0.2.0", "old");
  // The link's target is relative, so it has to be resolved from the link's folder and not from
  // the current one.
  fs::create_symlink("versions/quelmira-backup-0.2.0", temp / "quelmira-backup");
  writeFile(temp / "new", "new");
  auto result = replaceExecutableAt(temp / "quelmira-backup", temp / "new");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(fs::is_symlink(temp / "quelmira-backup"));
  EXPECT_EQ(readFile(temp / "versions/quelmira-backup-0.2.0"), "new");
}

TEST(ReplaceExecutable, FailuresLeaveTheOldFileInPlace) {
  TempDir temp;
  writeFile(temp / "new", "new");
  {
    // The bare name does point to an existing file from here, so the refusal comes from the path
    // having no folder part.
    testing::ScopedCwd cwd(temp.path());
    writeFile(temp / "bare", "old");
    auto result = replaceExecutableAt("bare", temp / "new");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "o executável não tem pasta conhecida");
  }
  auto missing_source = replaceExecutableAt(temp / "bare", temp / "does-not-exist");
  ASSERT_FALSE(missing_source.ok());
  EXPECT_EQ(missing_source.error(), "arquivo ou pasta não encontrado em " + (temp / "does-not-exist").string());
  EXPECT_EQ(readFile(temp / "bare"), "old");
  EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"bare", "new"}));
}

TEST(ReplaceExecutable, ReadOnlyFolderKeepsTheOldExecutable) {
  // Root writes anywhere, so the attempt runs in a child that gives up
  // its privileges first.
  TempDir temp;
  fs::permissions(temp.path(), fs::perms(0755));
  fs::create_directories(temp / "app");
  writeFile(temp / "app/quelmira-backup", "old");
  writeFile(temp / "new", "new");
  fs::permissions(temp / "app/quelmira-backup", fs::perms(0755));
  fs::permissions(temp / "new", fs::perms(0644));
  // Locked last, since the files inside had to be created first. The new program is readable by
  // everyone, which leaves the folder as the only obstacle.
  fs::permissions(temp / "app", fs::perms(0555));

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Group before user, as the right to change the group goes with root. A test run by an
    // ordinary user has nothing to give up.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    auto result = replaceExecutableAt(temp / "app/quelmira-backup", temp / "new");
    std::string text = result.ok() ? "" : result.error();
    if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(3);
    ::_exit(result.ok() ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string error;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // 1 means the replacement was refused; 0 would be a success, 2 and 3 a failure of the child's
  // own setup or report.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The error names the temporary file beside the program: creating it fails before the old file
  // is touched.
  EXPECT_THAT(error, ::testing::StartsWith("permissão negada em " + (temp / "app/.quelmira-backup.__temp__").string()));
  EXPECT_EQ(readFile(temp / "app/quelmira-backup"), "old");
  EXPECT_EQ(namesIn(temp / "app"), std::set<std::string>{"quelmira-backup"});
}

TEST(LaunchProgram, StartsTheFileWithTheGivenArguments) {
  TempDir temp;
  fs::path script = temp / "program";
  // Ends each argument with "|", so "two words" must arrive as one. The output is written under
  // another name and then renamed, so the wait below cannot find a half-written file.
  writeFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.out.tmp\" && mv \"$0.out.tmp\" \"$0.out\"\n");
  fs::permissions(script, fs::perms(0755));
  ASSERT_TRUE(launchProgram(script, {"--one", "two words"}));
  // The launch does not wait for the program to finish, so its output is polled for up to five
  // seconds (500 rounds of 10 ms).
  for (int i = 0; i < 500 && !fs::exists(temp / "program.out"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readFile(temp / "program.out"), "--one|two words|");
  EXPECT_FALSE(launchProgram(temp / "missing", {}));
}

TEST(RunningExecutable, IsTheFileThisProcessStartedFrom) {
  EXPECT_EQ(runningExecutablePath(), fs::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace quelmira
