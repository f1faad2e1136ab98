// The start-up guard of a new version on trial, run by a stand-in program
// (start_guard_probe) copied where an install leaves the new program,
// beside a kept old program that records how it was started.
#include "updater/start_guard.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "read_only_folder.hpp"
#include "updater/program_start.hpp"
#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

struct Ended {
  int status = 0;  // as waitpid gives it
  std::string output;
};

class StartGuard : public ::testing::Test {
 public:
  StartGuard() {
    fs::create_directory(folder());
    fs::copy_file(QUELMIRA_TEST_GUARD_PROBE, executable());
    writeFile(kept(), "#!/bin/sh\necho \"old $* [$QUELMIRA_UPDATE_ROLLBACK]\" >> '" + oldStarts().string() + "'\n");
    fs::permissions(kept(), fs::perms(0755));
  }
  fs::path folder() const { return root / "app"; }
  fs::path executable() const { return folder() / "quelmira-backup"; }
  fs::path kept() const { return keptProgramPath(executable()); }
  fs::path state() const { return trialStatePath(executable()); }
  fs::path oldStarts() const { return root / "old-starts"; }
  bool onTrial() const { return fs::exists(kept()); }
  // The old program (a script) stands at the executable's path.
  bool oldProgramBack() const { return readFile(executable()).starts_with("#!"); }
  std::string stateText() const { return fs::exists(state()) ? readFile(state()) : ""; }

  // Starts the program at the executable's path and waits for its end.
  Ended start(const std::string& arguments, const std::string& environment = "") const {
    const fs::path out = root / "out";
    const std::string command = fmt::format("{} '{}' {} > '{}' 2>&1", environment, executable().string(), arguments,
                                            out.string());
    Ended ended;
    ended.status = std::system(command.c_str());
    ended.output = readFile(out);
    return ended;
  }

  // Waits up to ten seconds for a file to appear.
  static bool awaitFile(const fs::path& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(path);
  }

  TempDir root;
};

TEST_F(StartGuard, AnEarlyAbnormalEndPutsTheKeptProgramBackAtTheNextStartWhichSaysWhy) {
  struct Case {
    const char* end;
    std::string why;
  };
  const Case cases[] = {
      {"segv", " (sinal 11, SIGSEGV)"},
      {"abort", " (sinal 6, SIGABRT)"},
      {"quick-exit", ""},
  };
  for (const auto& c : cases) {
    fs::remove(executable());
    fs::copy_file(QUELMIRA_TEST_GUARD_PROBE, executable());
    writeFile(kept(), "#!/bin/sh\necho \"old $* [$QUELMIRA_UPDATE_ROLLBACK]\" >> '" + oldStarts().string() + "'\n");
    fs::permissions(kept(), fs::perms(0755));
    fs::remove(oldStarts());
    fs::remove(rollbackNoticePath(executable()));

    const Ended crashed = start(c.end);
    EXPECT_FALSE(WIFEXITED(crashed.status) && WEXITSTATUS(crashed.status) == 0) << c.end;
    EXPECT_TRUE(onTrial()) << c.end;

    // The next start, from the command line, runs the kept program in its
    // place with the same arguments, and says why on standard error.
    const std::string notice = fmt::format(
        "A nova versão parou logo após iniciar{}; a versão anterior foi restaurada.", c.why);
    const Ended next = start("run 'my job'");
    EXPECT_TRUE(WIFEXITED(next.status) && WEXITSTATUS(next.status) == 0) << c.end;
    EXPECT_EQ(next.output, notice + "\n") << c.end;
    EXPECT_EQ(readFile(oldStarts()), "old run my job [" + notice + "]\n") << c.end;
    EXPECT_TRUE(oldProgramBack()) << c.end;
    EXPECT_FALSE(onTrial()) << c.end;
    EXPECT_FALSE(fs::exists(state())) << c.end;
  }

  // The notice waits for the next start with a window, which shows it once.
  fs::remove(executable());
  fs::copy_file(QUELMIRA_TEST_GUARD_PROBE, executable());
  EXPECT_EQ(start("window").output, "notice: A nova versão parou logo após iniciar; a versão anterior foi "
                                    "restaurada.\nprobe ran\n");
  EXPECT_EQ(start("window").output, "notice: \nprobe ran\n");
}

TEST_F(StartGuard, TwoCleanRunsEndTheTrialAndACrashAfterACleanRunIsNotHeldAgainstIt) {
  // A start that has run long enough counts as clean, even if it crashes later.
  const fs::path release = root / "release";
  std::thread holder(
      [&] { start(fmt::format("hold '{}' segv", release.string()), "QUELMIRA_TEST_CLEAN_AFTER_MS=50"); });
  ASSERT_TRUE(awaitFile(fs::path(release.string() + ".ready")));
  for (int i = 0; i < 1000 && stateText().find("clean") == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
  writeFile(release, "go");
  holder.join();
  EXPECT_TRUE(onTrial());
  EXPECT_THAT(stateText(), ::testing::MatchesRegex("start [0-9]+ [0-9]+\nclean [0-9]+ [0-9]+\nsignal [0-9]+ [0-9]+ 11\n"));

  // A start that only answers (--version) proves nothing.
  EXPECT_EQ(start("answer").output, "probe ran\n");
  EXPECT_TRUE(onTrial());

  // The next start runs as it is, and is the second clean run: the new
  // program has proved itself.
  EXPECT_EQ(start("clean").output, "probe ran\n");
  EXPECT_FALSE(onTrial());
  EXPECT_FALSE(fs::exists(state()));
  EXPECT_FALSE(fs::exists(oldStarts()));
  EXPECT_EQ(start("clean").output, "probe ran\n");
}

TEST_F(StartGuard, AStartThatIsStillRunningIsNotTakenForACrash) {
  const fs::path release = root / "release";
  std::thread holder([&] { start(fmt::format("hold '{}'", release.string())); });
  ASSERT_TRUE(awaitFile(fs::path(release.string() + ".ready")));
  // A start beside it (a timer's run while the window is open) runs as it is.
  EXPECT_EQ(start("clean").output, "probe ran\n");
  EXPECT_TRUE(onTrial());
  EXPECT_FALSE(fs::exists(oldStarts()));
  writeFile(release, "go");
  holder.join();
  // Each ran cleanly: two clean runs.
  EXPECT_FALSE(onTrial());

  // A process alive under the pid of a mark, but started at another time,
  // is not the one that made it.
  writeFile(kept(), "#!/bin/sh\necho \"old $*\" >> '" + oldStarts().string() + "'\n");
  fs::permissions(kept(), fs::perms(0755));
  writeFile(state(), fmt::format("start {} 1\n", ::getpid()));
  fs::permissions(state(), fs::perms(0600));
  EXPECT_EQ(start("clean").output, "A nova versão parou logo após iniciar; a versão anterior foi restaurada.\n");
  EXPECT_EQ(readFile(oldStarts()), "old clean\n");
}

TEST_F(StartGuard, ARestartWaitingForTheNewProgramHearsFromTheOnePutBack) {
  writeFile(kept(), "#!/bin/bash\necho 1 >&$QUELMIRA_START_CONFIRM_FD\necho \"old $* [$QUELMIRA_UPDATE_ROLLBACK]\" >> '" +
                        oldStarts().string() + "'\nsleep 2\n");
  writeFile(state(), "start 999999999 1\n");
  const RestartEnded ended = restartWithRollback(executable(), {"clean"}, 5s, 500ms);
  EXPECT_TRUE(ended.started) << ended.reason;
  ASSERT_TRUE(awaitFile(oldStarts()));
  EXPECT_EQ(readFile(oldStarts()),
            "old clean [A nova versão parou logo após iniciar; a versão anterior foi restaurada.]\n");
  EXPECT_TRUE(oldProgramBack());
  EXPECT_FALSE(onTrial());
}

TEST_F(StartGuard, WhateverStandsInItsWayTheProgramStarts) {
  const std::string crash_mark = "start 999999999 1\n";
  struct Case {
    const char* label;
    std::function<void()> setup;
  };
  const Case cases[] = {
      {"a state file of garbage", [&] { writeFile(state(), std::string("\0\xff garbage\nstart x y\n", 19)); }},
      {"a folder in the state file's place", [&] { fs::create_directory(state()); }},
      // Not the program on trial: the kept program is the same file (an
      // install that has kept the old program and not yet replaced it).
      {"no new program yet", [&] {
         fs::remove(kept());
         fs::create_hard_link(executable(), kept());
         writeFile(state(), crash_mark);
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(state());
    c.setup();
    EXPECT_EQ(start("clean").output, "probe ran\n") << c.label;
    EXPECT_FALSE(oldProgramBack()) << c.label;
    EXPECT_FALSE(fs::exists(oldStarts())) << c.label;
  }

  // A folder this user cannot write: there is no way back to offer.
  fs::remove_all(state());
  fs::remove(kept());
  writeFile(kept(), "#!/bin/sh\necho old >> '" + oldStarts().string() + "'\n");
  fs::permissions(kept(), fs::perms(0755));
  writeFile(state(), crash_mark);
  testing::ReadOnlyFolder read_only(folder());
  if (!read_only.active()) GTEST_SKIP() << read_only.why();
  EXPECT_EQ(start("clean").output, "probe ran\n");
  read_only.makeWritable();
  EXPECT_EQ(readFile(state()), crash_mark);
  EXPECT_TRUE(onTrial());
}

}  // namespace
}  // namespace quelmira
