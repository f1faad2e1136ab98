// Whether a copy of the program may replace itself: as an ordinary user
// (a child that gives up root first), a folder the user cannot write, a
// sticky folder holding another user's file, a read-only file system and a
// distribution's build are all the system's to update.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "read_only_folder.hpp"
#include "updater/updater_config.hpp"
#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::writeFile;

// Used as both the user id and the group id of the child and of the files handed over.
constexpr uid_t kUser = 65534;

// selfUpdateProblem of each path as seen by the user kUser; "" for none.
std::vector<std::string> problemsAsUser(const std::vector<fs::path>& executables) {
  int pipe_fds[2];
  // An empty result differs in size from the list of paths, so the caller's size check fails.
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group goes first: once the user id is no longer root's, the process may not change its
    // group. The child leaves by _exit, so it neither runs the test program's exit handlers nor
    // flushes output buffers copied from the parent.
    if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(2);
    std::string out;
    // Each answer ends in a zero byte, even an empty one, so answers keep their positions: no
    // problem followed by "x" is sent as a zero byte, x and a zero byte.
    for (const fs::path& executable : executables) out += selfUpdateProblem(executable).value_or("") + '\0';
    if (::write(pipe_fds[1], out.data(), out.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  // Reading ends when no write end is open, which is why the parent closed its own first. It comes
  // before waitpid because a child blocked on a full pipe could not end.
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::vector<std::string> problems;
  // Only text closed by a zero byte counts as an answer, so a child that stopped early yields
  // fewer answers than paths.
  for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    problems.push_back(text.substr(start, end - start));
  return problems;
}

TEST(SelfUpdate, OnlyAFileThisUserCanReplaceUpdatesItself) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  TempDir temp;
  // The unprivileged child has to pass through this folder to reach the cases inside it.
  fs::permissions(temp.path(), fs::perms(0755));
  struct Case {
    const char* label;
    std::string folder;
    unsigned folder_mode;
    uid_t folder_owner;
    uid_t file_owner;
    std::string problem;  // a part of the reason; empty: none
  };
  // Replacing a file by renaming needs write permission on its folder, not ownership of the file,
  // so the second case passes. A sticky folder adds the ownership rule: anyone may write in it,
  // but only the owner of the file or folder, or root, may replace an entry.
  const std::vector<Case> cases = {
      {"own folder", "own", 0755, kUser, kUser, ""},
      {"own folder, someone else's file", "own-other", 0755, kUser, 0, ""},
      {"a root-owned prefix", "prefix", 0755, 0, 0, "a pasta " + (temp / "prefix").string() + " não pode ser gravada"},
      {"sticky folder, own file", "sticky-own", 01777, 0, kUser, ""},
      {"sticky folder, someone else's file", "sticky-other", 01777, 0, 0, "pertence a outro usuário"},
  };
  std::vector<fs::path> executables;
  for (const Case& c : cases) {
    const fs::path folder = temp / c.folder;
    fs::create_directories(folder);
    writeFile(folder / "quelmira-backup", "program");
    fs::permissions(folder / "quelmira-backup", fs::perms(0755));
    ASSERT_EQ(::chown((folder / "quelmira-backup").c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    // Sets the mode explicitly, sticky bit included, whatever the umask left on the new folder.
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    executables.push_back(folder / "quelmira-backup");
  }
  // These two paths have no entry in cases; their answers are read below at cases.size() and
  // cases.size() + 1.
  executables.push_back(temp / "own/missing");
  executables.push_back({});
  const std::vector<std::string> problems = problemsAsUser(executables);
  // Must hold before the answers are indexed by position.
  ASSERT_EQ(problems.size(), executables.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].problem.empty()) EXPECT_EQ(problems[i], "") << cases[i].label;
    else EXPECT_THAT(problems[i], HasSubstr(cases[i].problem)) << cases[i].label;
  }
  EXPECT_THAT(problems[cases.size()], HasSubstr("não foi encontrado"));
  EXPECT_THAT(problems[cases.size() + 1], HasSubstr("não foi possível saber onde está o executável"));
}

TEST(SelfUpdate, AReadOnlyFolderOrADistributionBuildIsTheSystems) {
  TempDir temp;
  fs::create_directories(temp / "bin");
  writeFile(temp / "bin/quelmira-backup", "program");
  UpdaterConfig config;
  config.executable_path = temp / "bin/quelmira-backup";
  // The second argument says whether this build may update itself at all. With true, the outcome
  // rests on the file and its folder.
  applySelfUpdatePolicy(config, true);
  EXPECT_TRUE(config.self_update);
  EXPECT_EQ(config.managed_reason, "");
  EXPECT_EQ(systemManagedReason(config), std::nullopt);

  applySelfUpdatePolicy(config, false);
  EXPECT_FALSE(config.self_update);
  EXPECT_THAT(config.managed_reason, HasSubstr("compilada para ser instalada e atualizada pelo sistema"));
  EXPECT_EQ(systemManagedReason(config), config.managed_reason);

  testing::ReadOnlyFolder locked(temp / "bin");
  if (!locked.active()) GTEST_SKIP() << locked.why();
  // Back to true, so the reason left by the previous call has to give way to the one about the
  // folder.
  applySelfUpdatePolicy(config, true);
  EXPECT_FALSE(config.self_update);
  // The lock may be a read-only file system or plain missing permission, and the reason must name
  // the one in effect.
  const std::string expected = locked.expectedError() == std::errc::read_only_file_system
                                   ? "está em um sistema de arquivos somente leitura"
                                   : "não pode ser gravada por este usuário";
  EXPECT_EQ(config.managed_reason, "a pasta " + (temp / "bin").string() + " " + expected);
}

}  // namespace
}  // namespace quelmira
