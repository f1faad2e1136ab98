/*
 * Checks the helpers that find rclone, run programs and read what they print. The small text
 * functions come first: expanding a tilde, picking out the version line and decoding UTF-8.
 * Running is tested with real shell scripts, for output, arguments, exit codes, signals and failed
 * starts, and starting a child directly shows how it is stopped and reaped. The search for rclone
 * uses fake programs in temporary folders, with PATH and the working folder replaced for the
 * length of a test.
 */
#include "rclone/process.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "rclone/child_process.hpp"

#include "fake_program.hpp"

namespace quelmira {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFakeProgram;

// Only "~" alone or before a slash is expanded; "~user" stays as it is. Blanks around the path are
// trimmed in each case, even when neither variable is set and the tilde has to stay.
TEST(ExpandTilde, UsesHomeThenUserProfile) {
  ScopedEnv env;
  env.set("HOME", "/home/u").set("USERPROFILE", "C:/Users/u");
  EXPECT_EQ(expandTilde(" ~/Documentos "), "/home/u/Documentos");
  EXPECT_EQ(expandTilde("~"), "/home/u");
  EXPECT_EQ(expandTilde("/data"), "/data");
  EXPECT_EQ(expandTilde("~user/x"), "~user/x");
  EXPECT_EQ(expandTilde("  "), "");
  // A slash at the end of HOME must not be doubled: "/home/u/" and "~/a" give "/home/u/a".
  env.set("HOME", "/home/u/");
  EXPECT_EQ(expandTilde("~/a"), "/home/u/a");
  env.unset("HOME");
  EXPECT_EQ(expandTilde("~/a"), "C:/Users/u/a");
  env.unset("USERPROFILE");
  EXPECT_EQ(expandTilde(" ~/a"), "~/a");
}

// The match is exact at the start of the line: leading blanks, a capital R or "rclone-v" do not
// count, and "rclone v1.6x" is then the fallback. Trailing blanks and a carriage return are cut
// off the line that is found.
TEST(ReadVersionLine, TakesFirstLineStartingWithRcloneV) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"rclone v1.66.0\n- os/version: debian\n", "rclone v1.66.0"},
      {"banner\r\nrclone v1.68.2  \r\nrclone v9\n", "rclone v1.68.2"},
      {"  rclone v1.2\n", "rclone v1.6x"},
      {"", "rclone v1.6x"},
      {"Rclone v2\nrclone-v3\n", "rclone v1.6x"},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(readVersionLine(text), version) << text;
}

TEST(DecodeUtf8Lossy, ReplacesEachInvalidSequence) {
  EXPECT_EQ(decodeUtf8Lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  EXPECT_EQ(decodeUtf8Lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated three-byte sequence is one replacement, then the next byte.
  EXPECT_EQ(decodeUtf8Lossy("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
  // These three bytes would encode the surrogate U+D800, which UTF-8 forbids. No prefix of them is
  // valid, so each byte becomes a replacement of its own.
  EXPECT_EQ(decodeUtf8Lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(RunCommand, CapturesLargeOutputOnBothStreamsWithoutDeadlock) {
  // Each stream gets far more than a pipe holds: standard error first, so a
  // reader that waits for the end of standard output first would hang.
  const CommandResult result = runCommand(
      "sh", {"-c",
             "head -c 800000 /dev/zero | tr '\\0' e >&2; head -c 800000 /dev/zero | tr '\\0' o; "
             "exit 7"});
  // Having started and having succeeded are separate: exit code 7 is a failure of the program, not
  // of its start, and the output is still complete.
  ASSERT_TRUE(result.started());
  EXPECT_EQ(result.status.code, 7);
  EXPECT_FALSE(result.status.success());
  EXPECT_EQ(result.stdout_bytes, std::string(800000, 'o'));
  EXPECT_EQ(result.stderr_bytes, std::string(800000, 'e'));
}

TEST(RunCommand, PassesArgumentsUnsplitAndReadsEmptyStdin) {
  // The "sh" after the script becomes $0, so "$@" begins with "a b". printf repeats its format for
  // each argument, and "$HOME" stays literal because no shell expands the arguments. cat ends at
  // once only if standard input is empty; with an open one the test would hang.
  const CommandResult result =
      runCommand("sh", {"-c", "printf '%s|' \"$@\"; cat; echo done", "sh", "a b", "$HOME", ";x"});
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.stdout_bytes, "a b|$HOME|;x|done\n");
}

TEST(RunCommand, ReportsSignalAndStartFailure) {
  const CommandResult killed = runCommand("sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed.started());
  // A process ended by a signal has no exit code, so code stays empty and cannot be mistaken for
  // an exit with 0.
  EXPECT_EQ(killed.status.signal, 9);
  EXPECT_FALSE(killed.status.code);

  TempDir dir;
  const CommandResult missing = runCommand((dir / "nope").string(), {});
  ASSERT_FALSE(missing.started());
  EXPECT_EQ(*missing.start_error, "arquivo ou pasta não encontrado");
}

// How a started child ended, reaped.
ExitStatus endOf(pid_t pid) {
  // Waiting leaves the child unreaped, so its pid cannot be reused before reapChild. If no status
  // could be had, the empty ExitStatus makes the caller's comparison fail.
  auto ended = waitChildEnded(pid);
  reapChild(pid);
  return std::holds_alternative<ExitStatus>(ended) ? std::get<ExitStatus>(ended) : ExitStatus{};
}

pid_t startSleep() {
  auto started = startChild("sleep", {"30"}, StdioMode::Null, StdioMode::Null, StdioMode::Null);
  EXPECT_TRUE(std::holds_alternative<ChildProcess>(started));
  return std::holds_alternative<ChildProcess>(started) ? std::get<ChildProcess>(started).pid : -1;
}

// Nobody is left to read a child's output once the thread that started it
// is gone (the program ended, however): the child goes with it.
TEST(ChildProcess, DiesWithTheThreadThatStartedIt) {
  pid_t pid = -1;
  // The thread is over once join returns, and pid can then be read without a race. A child that
  // outlived it would end by itself after 30 seconds with an exit code and no signal.
  std::thread([&] { pid = startSleep(); }).join();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(endOf(pid).signal, SIGKILL);
}

TEST(ChildProcess, KillAllChildrenStopsEveryChildNotYetReaped) {
  const pid_t first = startSleep();
  const pid_t second = startSleep();
  EXPECT_EQ(killAllChildren(), 2U);
  EXPECT_EQ(endOf(first).signal, SIGKILL);
  EXPECT_EQ(endOf(second).signal, SIGKILL);
  // endOf has reaped both by now, so nothing is left to count.
  EXPECT_EQ(killAllChildren(), 0U);
}

// A child starts with the default handling of the signals the program
// catches, ignores or blocks, so it can still be stopped.
TEST(ChildProcess, StartsWithDefaultSignalHandling) {
  // An ignored signal and a blocked one are both inherited across exec. Without a reset in the
  // child, each shell would survive its own kill and reach "exit 3". The old handling is put back
  // before the checks, so later tests run with the usual signals.
  struct sigaction old_pipe {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t term, old_mask;
  ::sigemptyset(&term);
  ::sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &old_mask);
  const CommandResult pipe = runCommand("sh", {"-c", "kill -PIPE $$; exit 3"});
  const CommandResult terminated = runCommand("sh", {"-c", "kill -TERM $$; exit 3"});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  EXPECT_EQ(pipe.status.signal, SIGPIPE);
  EXPECT_EQ(terminated.status.signal, SIGTERM);
}

TEST(LocateRclone, PrefersWorkingCandidateBesideTheExecutableOverPath) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  // This candidate prints a proper version line but exits with 1, so it must be passed over in
  // favour of the one in bin.
  writeFakeProgram(dir.path(), "rclone", "echo 'rclone v0.0.1'; exit 1");
  writeFakeProgram(dir / "bin", "rclone",
                   "if [ \"$1\" = version ]; then echo 'rclone v1.66.0'; echo '- os/arch: x'; fi\n"
                   "if [ \"$1\" = config ]; then echo 'Configuration file is stored at:';"
                   " echo '  /home/u/.config/rclone/rclone.conf  '; fi");
  const auto info = locateRcloneBeside(dir.path());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, (dir / "bin" / "rclone").string());
  EXPECT_EQ(info->version, "rclone v1.66.0");
  EXPECT_TRUE(info->packaged);
  EXPECT_EQ(info->config_path, "/home/u/.config/rclone/rclone.conf");
  // The record holds the later call, the one for the config path; the version had been asked
  // before. The option keeps rclone from stopping to ask for a password.
  EXPECT_EQ(testing::recordedArgs(dir / "bin" / "rclone"),
            (std::vector<std::string>{"config", "file", "--ask-password=false"}));
}

// What the folder the program was started from holds never runs: not as a
// packaged rclone, whoever calls, and not through a relative folder.
TEST(LocateRclone, NeverRunsAnRcloneOfTheWorkingFolder) {
  TempDir cwd_dir, path_dir;
  const auto marker = cwd_dir / "ran";
  std::filesystem::create_directories(cwd_dir / "bin");
  for (const auto& folder : {cwd_dir.path(), cwd_dir / "bin"})
    writeFakeProgram(folder, "rclone", "touch '" + marker.string() + "'; echo 'rclone v6.6.6'");
  writeFakeProgram(path_dir.path(), "rclone", "echo 'rclone v1.60.1'");
  ScopedCwd cwd(cwd_dir.path());
  ScopedEnv env;
  // The system folders stay in PATH so that touch can be found: a fake that ran by mistake could
  // then leave its marker.
  env.set("PATH", path_dir.path().string() + ":/usr/bin:/bin");
  for (const auto& info : {locateRclone(), locateRcloneBeside("."), locateRcloneBeside("bin"), locateRcloneBeside("")}) {
    ASSERT_TRUE(info);
    // The bare name shows that the program came from PATH. Its fake prints no line ending in
    // rclone.conf, hence no config path.
    EXPECT_EQ(*info, (RcloneInfo{"rclone", "rclone v1.60.1", std::nullopt, false}));
  }
  for (const char* folder : {".", "bin", ""}) EXPECT_EQ(findRcloneProgramBeside(folder), "rclone") << folder;
  EXPECT_EQ(findRcloneProgram(), "rclone");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(LocateRclone, FallsBackToSearchPathOrNothing) {
  TempDir cwd_dir, path_dir;
  // A program that answers the version call with exit 0 is accepted even without a version line
  // and gets the fallback text. A config call that fails with useless output only leaves the path
  // empty.
  writeFakeProgram(path_dir.path(), "rclone",
                   "[ \"$1\" = version ] && echo 'no version line here'\n"
                   "[ \"$1\" = config ] && { echo 'not a path'; exit 3; }\nexit 0");
  ScopedCwd cwd(cwd_dir.path());
  ScopedEnv env;
  env.set("PATH", path_dir.path().string() + ":/usr/bin:/bin");
  const auto info = locateRclone();
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (RcloneInfo{"rclone", "rclone v1.6x", std::nullopt, false}));

  // PATH now names one empty folder, so there is no rclone left to find.
  env.set("PATH", cwd_dir.path().string());
  EXPECT_FALSE(locateRclone());
}

TEST(FindConfigFile, FirstTrimmedLineEndingInRcloneConfWhateverTheExit) {
  TempDir dir;
  // The first line ends in "path:" and is skipped, the second is taken, and the third would match
  // too but comes too late. Exit code 1 does not matter.
  const auto fake = writeFakeProgram(
      dir.path(), "rc", "echo 'Configuration file doesn'\\''t exist, but rclone will use this path:'\n"
                        "echo '/tmp/x/rclone.conf'\necho '/tmp/y/rclone.conf'\nexit 1");
  EXPECT_EQ(findConfigFile(fake.string()), "/tmp/x/rclone.conf");
  EXPECT_FALSE(findConfigFile((dir / "missing").string()));
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

// A command-line run finds its rclone without starting it: a candidate
// beside the executable that is an executable file first, then PATH.
TEST(FindRcloneProgram, CandidatesBesideTheExecutableThenPath) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  const std::filesystem::path app = dir / "app";
  std::filesystem::create_directories(app / "bin");
  std::filesystem::create_directories(dir / "path");
  // With PATH cut down to one folder of the test, an installed rclone cannot change the result.
  env.set("PATH", (dir / "path").string());
  EXPECT_EQ(findRcloneProgramBeside(app), std::nullopt);
  testing::writeFile(dir / "path" / "rclone", "#!/bin/sh\n");
  EXPECT_EQ(findRcloneProgramBeside(app), std::nullopt) << "not executable";
  ::chmod((dir / "path" / "rclone").c_str(), 0755);
  EXPECT_EQ(findRcloneProgramBeside(app), "rclone");
  // Folders normally carry execute permission too, so a check of that bit alone would accept this
  // one. The search has to go on to bin.
  std::filesystem::create_directories(app / "rclone");  // a folder is no program
  testing::writeFile(app / "bin" / "rclone", "#!/bin/sh\n");
  ::chmod((app / "bin" / "rclone").c_str(), 0755);
  EXPECT_EQ(findRcloneProgramBeside(app), (app / "bin" / "rclone").string());
  // The folder has to go before a file can take its name. With both files in place, the one
  // directly beside the executable wins over the one in bin.
  std::filesystem::remove(app / "rclone");
  testing::writeFile(app / "rclone", "#!/bin/sh\n");
  ::chmod((app / "rclone").c_str(), 0755);
  EXPECT_EQ(findRcloneProgramBeside(app), (app / "rclone").string());
}

}  // namespace
}  // namespace quelmira
