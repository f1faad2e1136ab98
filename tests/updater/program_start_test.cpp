// The start check of an unpacked program, and the restart that puts the
// old program back when the new one does not open its window.
#include "updater/program_start.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "read_only_folder.hpp"
#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The body runs under bash, which some scripts here need for closing a descriptor whose number is
// in a variable (exec {NAME}>&-). The mode matters because the file is started directly by its
// path.
fs::path writeProgram(const fs::path& path, const std::string& body) {
  writeFile(path, "#!/bin/bash\n" + body);
  fs::permissions(path, fs::perms(0755));
  return path;
}

// Waits up to ten seconds for a file to hold something.
std::string awaitFile(const fs::path& path) {
  // A shell creates the target of a redirection empty before the command writes to it, so
  // existence alone is not enough: the loop also waits for a size above zero. 1000 rounds of 10 ms
  // make the ten seconds.
  for (int i = 0; i < 1000 && (!fs::exists(path) || fs::file_size(path) == 0); ++i)
    std::this_thread::sleep_for(10ms);
  // A file that did not appear reads as empty text, so the caller's comparison fails and shows the
  // difference.
  return fs::exists(path) ? readFile(path) : "";
}

// Each case writes a small script to the same path and checks it with a limit of 2 s. To pass, a
// program must both name the offered version and exit with 0: the right answer followed by exit 1
// still fails.
TEST(StartCheck, OnlyAProgramAnsweringTheOfferedVersionWithoutADisplayPasses) {
  TempDir root;
  testing::ScopedEnv env;
  // Both variables are set in the test's own environment, so a check that handed it on to the
  // program would show: the scripts exit with 4 or 5 when they see a display or the private
  // variable.
  env.set("DISPLAY", ":99");
  env.set("QUELMIRA_TEST_PRIVATE", "leaks");
  struct Case {
    const char* label;
    std::string body;
    std::string expected_error;  // empty: passes
  };
  // The version is offered as "v0.3.0", and answers with or without the v pass. The flood prints
  // 2,000,000 letters; only the start of its message is compared, and its length is bounded below.
  const Case cases[] = {
      {"answers", "echo 'quelmira-backup 0.3.0'", ""},
      {"answers with the tag's v", "echo 'quelmira-backup v0.3.0'", ""},
      {"exits 3", "exit 3", "o programa encerrou com o código 3"},
      {"answers, then fails", "echo 'quelmira-backup 0.3.0'; exit 1", "o programa encerrou com o código 1"},
      {"crashes", "kill -SEGV $$", "o programa parou com o sinal 11 (SIGSEGV)"},
      {"another version", "echo 'quelmira-backup 0.2.0'",
       "o programa respondeu \"quelmira-backup 0.2.0\" em vez da versão 0.3.0"},
      {"needs no display", "[ -z \"$DISPLAY$WAYLAND_DISPLAY\" ] || exit 4; echo 'quelmira-backup 0.3.0'", ""},
      {"gets a clean environment", "[ -z \"$QUELMIRA_TEST_PRIVATE\" ] || exit 5; echo 'quelmira-backup 0.3.0'", ""},
      {"hangs", "sleep 30", "o programa não respondeu a --version em 2 s"},
      {"floods its output", "head -c 2000000 /dev/zero | tr '\\0' x",
       "o programa respondeu \""},
  };
  for (const auto& c : cases) {
    const fs::path program = root / "quelmira-backup";
    writeProgram(program, c.body + "\n");
    const auto started = std::chrono::steady_clock::now();
    const Status status = checkProgramStarts(program, "v0.3.0", 2s);
    // The script that sleeps 30 s must be given up near the 2 s limit; 5 s leaves room for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.label;
    if (c.expected_error.empty()) {
      EXPECT_TRUE(status.ok()) << c.label << ": " << status.error();
    } else {
      ASSERT_FALSE(status.ok()) << c.label;
      EXPECT_THAT(status.error(), ::testing::StartsWith(c.expected_error)) << c.label;
      // The size is in bytes. It keeps the flood's two million letters from being carried whole
      // into the message.
      EXPECT_LT(status.error().size(), 400u) << c.label;
    }
  }
  // A file this computer cannot run at all.
  const fs::path garbage = root / "garbage";
  // The literal is in two pieces because a hex escape takes in all the hex digits that follow it:
  // in one piece, the E of ELF would become part of the escape.
  writeFile(garbage, "\x7f" "ELF, but not really");
  // With execute permission given, the system gets as far as looking at the content, so the error
  // is about the format and not about permission.
  fs::permissions(garbage, fs::perms(0755));
  const Status status = checkProgramStarts(garbage, "v0.3.0", 2s);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "o programa não pôde ser executado: o arquivo não é um executável deste computador");
}

// Run by the next test in a process of its own, whose starter is gone:
// the confirmation meets a pipe without a reader.
TEST(ConfirmStartedChild, ConfirmsAndCarriesOn) {
  // The next test's command sets this variable. In a normal run of the whole suite it is absent,
  // and the test is skipped.
  if (!std::getenv("QUELMIRA_CONFIRM_CHILD")) GTEST_SKIP() << "run by ConfirmStarted";
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The line
  // printed afterwards shows that the call returned.
  confirmStarted();
  std::printf("still running\n");
}

// Runs this same test program again through a shell, with only the child test selected. The child
// gets the number of the pipe's write end, while the read end is already closed.
TEST(ConfirmStarted, AStarterThatIsGoneDoesNotEndTheStartedProgram) {
  TempDir root;
  int fds[2];
  // Descriptors made by plain pipe() stay open across exec, so the number is still valid in the
  // shell and in the program it starts.
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // The link is resolved here, in the test's own process, because /proc/self names whichever
  // process looks it up.
  const std::string command =
      "QUELMIRA_CONFIRM_CHILD=1 " + std::string(kStartConfirmVariable) + "=" + std::to_string(fds[1]) + " '" +
      fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter=ConfirmStartedChild.* > '" +
      (root / "out").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ::close(fds[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(root / "out");
  // A skipped test also ends with status 0, so it is this line that proves the child test ran past
  // the confirmation.
  EXPECT_THAT(readFile(root / "out"), HasSubstr("still running"));
}

// The installed program beside its kept predecessor, as an install leaves
// them, and a log of what the programs started did.
class Restart : public ::testing::Test {
 public:
  // Each test gets a new fixture, which begins with a kept script and no installed program; the
  // tests add their own. The script's log is also the sign that the old program was started at
  // all.
  Restart() {
    writeProgram(kept(), "echo \"old $QUELMIRA_UPDATE_ROLLBACK\" > '" + (root / "old-started").string() + "'\n");
  }
  fs::path executable() const { return root / "quelmira-backup"; }
  fs::path kept() const { return keptProgramPath(executable()); }
  fs::path newStarted() const { return root / "new-started"; }

  TempDir root;
};

TEST_F(Restart, AConfirmedStartLeavesTheKeptProgramToTheStartGuard) {
  // The new program confirms once it is "on screen" and keeps running.
  writeProgram(executable(), "echo \"new $*\" > '" + newStarted().string() +
                                 "'; echo 1 >&$QUELMIRA_START_CONFIRM_FD; exec {QUELMIRA_START_CONFIRM_FD}>&-; "
                                 "sleep 1\n");
  // The 5 s are the limit for the confirmation, which the script gives by writing to the
  // descriptor numbered in QUELMIRA_START_CONFIRM_FD. The expected result says that a program was
  // started, with no reason to report.
  ASSERT_EQ(restartWithRollback(executable(), {"--flag"}, 5s), (RestartEnded{true, {}}));
  EXPECT_EQ(awaitFile(newStarted()), "new --flag\n");
  EXPECT_TRUE(fs::exists(kept()));
  EXPECT_FALSE(fs::exists(root / "old-started"));
  EXPECT_THAT(readFile(executable()), HasSubstr("new"));
}

TEST_F(Restart, ANewProgramThatDiesOrStaysSilentIsRolledBackAndTheOldOneSaysWhy) {
  struct Case {
    const char* label;
    std::string body;
    std::string reason;
  };
  const Case cases[] = {
      {"dies at start", "exit 3", "A nova versão não iniciou (encerrou com o código 3 ao iniciar); "
                                  "a versão anterior foi restaurada."},
      {"crashes at start", "kill -ABRT $$", "A nova versão não iniciou (parou com o sinal 6 (SIGABRT) ao "
                                            "iniciar); a versão anterior foi restaurada."},
      {"never shows a window", "exec sleep 30",
       "A nova versão não iniciou (nenhuma janela em 500 ms); a versão anterior foi restaurada."},
  };
  for (const auto& c : cases) {
    // A log left by the case before would satisfy awaitFile at once, with the wrong reason in it.
    fs::remove(root / "old-started");
    // Both files are written again in each round, because the rollback of the round before moved
    // the kept script into the installed program's place.
    writeProgram(kept(), "echo \"old $QUELMIRA_UPDATE_ROLLBACK\" > '" + (root / "old-started").string() + "'\n");
    writeProgram(executable(), c.body + "\n");
    const auto started = std::chrono::steady_clock::now();
    // The result is a success even though the new program failed, because the old one was started
    // instead. The 500 ms limit comes back in the silent program's reason, "nenhuma janela em 500
    // ms".
    ASSERT_EQ(restartWithRollback(executable(), {}, 500ms), (RestartEnded{true, {}})) << c.label;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.label;
    EXPECT_EQ(awaitFile(root / "old-started"), "old " + c.reason + "\n") << c.label;
    // The old program is back in place, and no copy is left over.
    EXPECT_THAT(readFile(executable()), HasSubstr("old-started")) << c.label;
    EXPECT_FALSE(fs::exists(kept())) << c.label;
  }
}

// A confirmation alone does not settle the start: a crash or a failing exit soon afterwards still
// brings the old program back, with a reason worded differently from that of a program that did
// not start.
TEST_F(Restart, ANewProgramMustKeepRunningAfterItsWindowForTheStartToCount) {
  struct Case {
    const char* label;
    std::string after_window;
    std::string notice;  // empty: the start counts, and the old program is not started
  };
  const Case cases[] = {
      {"keeps running", "sleep 4", ""},
      {"ends normally", "exit 0", ""},
      {"crashes a second later", "sleep 1; kill -SEGV $$",
       "A nova versão não se manteve em execução (parou com o sinal 11 (SIGSEGV) "},
      {"fails a second later", "sleep 1; exit 2",
       "A nova versão não se manteve em execução (encerrou com o código 2 "},
  };
  for (const auto& c : cases) {
    fs::remove(root / "old-started");
    writeProgram(kept(), "echo \"old $QUELMIRA_UPDATE_ROLLBACK\" > '" + (root / "old-started").string() + "'\n");
    // Every script confirms first, so the cases differ only in what happens after the window.
    writeProgram(executable(), "echo 1 >&$QUELMIRA_START_CONFIRM_FD\n" + c.after_window + "\n");
    // The last argument, 2500 ms, is how long the program is watched after confirming. "sleep 4"
    // outlasts it, failures after one second fall within it, and a normal end within it still
    // counts as a good start.
    ASSERT_EQ(restartWithRollback(executable(), {}, 5s, 2500ms), (RestartEnded{true, {}})) << c.label;
    if (c.notice.empty()) {
      EXPECT_TRUE(fs::exists(kept())) << c.label;
      EXPECT_THAT(readFile(executable()), HasSubstr(c.after_window)) << c.label;
      EXPECT_FALSE(fs::exists(root / "old-started")) << c.label;
      continue;
    }
    const std::string started = awaitFile(root / "old-started");
    // The message holds the measured seconds in its middle, which vary from run to run, so only
    // its beginning and end are compared.
    EXPECT_THAT(started, ::testing::StartsWith("old " + c.notice)) << c.label;
    EXPECT_THAT(started, ::testing::EndsWith(" s após abrir a janela); a versão anterior foi restaurada.\n"))
        << c.label;
    EXPECT_FALSE(fs::exists(kept())) << c.label;
    EXPECT_THAT(readFile(executable()), HasSubstr("old-started")) << c.label;
  }
}

TEST_F(Restart, ANewProgramTheLoaderRefusesIsRolledBackNamingTheMissingLibrary) {
  // This kept script also logs QUELMIRA_UPDATE_ROLLBACK_DETAIL, in brackets, which keeps the short
  // reason apart from the loader's full line.
  writeProgram(kept(), "echo \"old $QUELMIRA_UPDATE_ROLLBACK [$QUELMIRA_UPDATE_ROLLBACK_DETAIL]\" > '" +
                           (root / "old-started").string() + "'\n");
  // By default copy_file fails when the target exists. With nothing there, remove just returns
  // false.
  fs::remove(executable());
  fs::copy_file(QUELMIRA_TEST_NEEDS_MISSING_LIBRARY, executable());
  ASSERT_EQ(restartWithRollback(executable(), {}, 5s, 1s), (RestartEnded{true, {}}));
  const std::string started = awaitFile(root / "old-started");
  EXPECT_THAT(started, ::testing::StartsWith("old A nova versão não iniciou (falta a biblioteca "
                                             "libquelmira-throwaway.so.1); a versão anterior foi restaurada. ["));
  // The loader's own line, for the log.
  EXPECT_THAT(started, HasSubstr("error while loading shared libraries: libquelmira-throwaway.so.1: cannot open "
                                 "shared object file"));
}

TEST(LoaderFailure, TheLoadersLineTellsWhatTheProgramLacks) {
  struct Case {
    std::string output;
    std::string reason;  // empty: no loader line
  };
  const Case cases[] = {
      {"/opt/q/quelmira-backup: error while loading shared libraries: libfoo.so.1: cannot open shared object "
       "file: No such file or directory\n",
       "falta a biblioteca libfoo.so.1"},
      {"/opt/q/quelmira-backup: /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.38' not found (required by "
       "/opt/q/quelmira-backup)\n",
       "a biblioteca libc.so.6 deste computador não tem a versão GLIBC_2.38"},
      {"first line\n/opt/q/quelmira-backup: symbol lookup error: /opt/q/quelmira-backup: undefined symbol: "
       "curl_easy_ssls_export\n",
       "falta o símbolo curl_easy_ssls_export nas bibliotecas deste computador"},
      {"bash: line 1: foo: command not found\n", ""},
  };
  for (const auto& c : cases) {
    const auto failure = loaderFailure(c.output);
    if (c.reason.empty()) {
      EXPECT_FALSE(failure) << c.output;
      continue;
    }
    // Stops the test here, since the result is dereferenced below.
    ASSERT_TRUE(failure) << c.output;
    EXPECT_EQ(failure->reason, c.reason);
    // The line is given without its newline, which is added back for the comparison. Searching for
    // "/opt" skips "first line" in the third case, so text before the loader's line must not be
    // included.
    EXPECT_EQ(failure->line + "\n", c.output.substr(c.output.find("/opt")));
  }
}

TEST_F(Restart, WhenNothingCanBeStartedTheReasonSaysWhyAndTheFilesStay) {
  // Without a kept program: the file is missing.
  fs::remove(kept());
  EXPECT_EQ(restartProgram({executable(), {}, 1s}),
            (RestartEnded{false, "o programa " + executable().string() +
                                     " não pôde ser executado: o arquivo ou o seu interpretador não existe"}));
  // Default options hold an empty path, which gets a message of its own instead of a failed start.
  EXPECT_EQ(restartProgram({}), (RestartEnded{false, "o arquivo do programa em execução não foi encontrado"}));

  // The new program dies and the kept one cannot be put back.
  writeProgram(kept(), "echo \"old\" > '" + (root / "old-started").string() + "'\n");
  writeProgram(executable(), "exit 3\n");
  // The folder is locked only after both scripts are written. The new program can still run from
  // it and exit with 3, but putting the kept one back would have to change the folder's entries.
  testing::ReadOnlyFolder read_only(root.path());
  if (!read_only.active()) GTEST_SKIP() << read_only.why();
  const RestartEnded ended = restartWithRollback(executable(), {}, 2s);
  read_only.makeWritable();
  EXPECT_FALSE(ended.started);
  EXPECT_THAT(ended.reason, ::testing::StartsWith("a nova versão não iniciou (encerrou com o código 3 ao iniciar) e a "
                                                  "versão anterior não pôde ser restaurada: "));
  // The wording depends on how the folder was locked: as a read-only file system or by missing
  // write permission.
  EXPECT_THAT(ended.reason, ::testing::AnyOf(HasSubstr("somente leitura"), HasSubstr("sem permissão")));
  EXPECT_TRUE(fs::exists(kept()));
  // A rollback that fails leaves the new program whole at its path, not a partly restored one.
  EXPECT_EQ(readFile(executable()), "#!/bin/bash\nexit 3\n");
  EXPECT_FALSE(fs::exists(root / "old-started"));
}

TEST_F(Restart, KeepingMakesASecondNameTheReplaceLeavesAlone) {
  writeProgram(executable(), "echo current\n");
  // Removes the fixture's script, so that the kept file checked below can only come from
  // keepProgram.
  fs::remove(kept());
  ASSERT_TRUE(keepProgram(executable()).ok());
  EXPECT_EQ(readFile(kept()), readFile(executable()));
  // A link to the program keeps the file it points to.
  fs::create_symlink(executable(), root / "link");
  fs::remove(kept());
  ASSERT_TRUE(keepProgram(root / "link").ok());
  // The kept name is derived from the file the link points to. Otherwise a program started through
  // a link would look for its predecessor under another name.
  EXPECT_EQ(keptProgramPath(root / "link"), kept());
  EXPECT_TRUE(fs::exists(kept()));
  EXPECT_FALSE(keepProgram(root / "missing").ok());
}

}  // namespace
}  // namespace quelmira
