/*
 * Exercises loading and saving of the job list and the settings against real files in a private
 * temporary folder. The functions under test take no path, so the fixture steers them through
 * environment variables and works out the same folder in dir(). A typical test puts a file on
 * disk, calls a load or save, then checks the result together with the bytes, modes or names left
 * behind. Tests that write a file before the first load or save must create the folder themselves.
 */
#include "model/storage.hpp"

#include <csignal>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "model/json_codec.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// Every test gets its own HOME and XDG_CONFIG_HOME in a temporary folder.
class Storage : public ::testing::Test {
 protected:
  // APPDATA is unset so that a value from the calling environment cannot take part in choosing the
  // folder. Nothing is created here, only the paths are set.
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (temp_ / "config").string());
    env_.set("HOME", (temp_ / "home").string());
    env_.unset("APPDATA");
  }
  fs::path dir() const { return temp_ / "config" / "quelmira-backup"; }
  // The mask drops the file type bits that st_mode also carries. A failed stat is reported but
  // does not stop the test, and the zeroed struct then gives mode 0.
  static mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Directory order is unspecified, so index into the result only when it holds one entry. The
  // iterator throws if the folder does not exist yet.
  std::vector<fs::path> copies() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir())) {
      if (entry.path().filename().string().rfind("jobs.unreadable-", 0) == 0) out.push_back(entry.path());
    }
    return out;
  }

  // Names in the folder that start with `prefix`.
  std::set<std::string> namesStartingWith(const std::string& prefix) const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) out.insert(name);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the environment guard goes before the folder its
  // values point into.
  testing::TempDir temp_;
  testing::ScopedEnv env_;
};

TEST_F(Storage, ConfigDirFollowsTheEnvironment) {
  // Two cases expect a relative path, which must land in the temporary folder and not where the
  // tests were started.
  testing::ScopedCwd cwd(temp_.path());
  struct Case {
    std::optional<std::string> xdg, home, appdata;
    fs::path expected;
  };
  const std::string t = temp_.path().string();
  // The rows show the order of choice: XDG_CONFIG_HOME, then .config under HOME, then APPDATA,
  // then the current folder. In the last row the XDG value is not valid UTF-8, so it is passed
  // over and HOME is used.
  const Case cases[] = {
      {t + "/x", t + "/h", t + "/a", t + "/x/quelmira-backup"},
      {std::nullopt, t + "/h", t + "/a", t + "/h/.config/quelmira-backup"},
      {"", t + "/h", std::nullopt, "quelmira-backup"},  // empty but set: relative
      {std::nullopt, std::nullopt, t + "/a", t + "/a/quelmira-backup"},
      {std::nullopt, std::nullopt, std::nullopt, "./quelmira-backup"},
      {std::string("/tmp/\xff\xfe"), t + "/h", std::nullopt, t + "/h/.config/quelmira-backup"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    for (const auto& [name, value] : {std::pair{"XDG_CONFIG_HOME", c.xdg}, std::pair{"HOME", c.home},
                                      std::pair{"APPDATA", c.appdata}}) {
      // Unset and set-but-empty are different inputs: the row with an empty XDG_CONFIG_HOME gives
      // a relative path and does not fall back to HOME.
      if (value) env.set(name, *value);
      else env.unset(name);
    }
    EXPECT_EQ(configDir(), c.expected);
    // Nothing in the test makes these folders, so this also pins that configDir() creates the one
    // it returns, parents included.
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
  }
}

TEST_F(Storage, SavesAndLoadsBothFiles) {
  EXPECT_FALSE(loadJobs().has_value());
  EXPECT_EQ(loadSettings(), AppSettings{});
  EXPECT_FALSE(fs::exists(dir() / "settings.json"));  // loading never writes

  auto jobs = sampleJobs("meu-drive", nowLocal());
  // A failure carries a message, so the round trip covers more than the plain success status of
  // the samples.
  jobs[1].last_status = JobStatus::failed("falhou");
  // Saves return an error code, which is false on success.
  ASSERT_FALSE(saveJobs(jobs));
  EXPECT_EQ(loadJobs(), jobs);

  AppSettings settings;
  settings.theme = AppTheme::Light;
  settings.gitlab_token = "segredo";
  ASSERT_FALSE(saveSettings(settings));
  EXPECT_EQ(loadSettings(), settings);
  EXPECT_EQ(readFile(dir() / "settings.json"), settingsToJson(settings));
  EXPECT_EQ(readFile(dir() / "jobs.json"), jobsToJson(jobs));

  ASSERT_FALSE(saveSettings(AppSettings{}));
  // The first 20 characters end just after the comma, which pins the two-space indent and the
  // theme as first key.
  EXPECT_EQ(readFile(dir() / "settings.json").substr(0, 20), "{\n  \"theme\": \"Dark\",");
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 2);
}

TEST_F(Storage, SettingsFileIsOwnerOnlyEvenWhenItExisted) {
  // With no mask, the modes seen below are the ones the saves ask for. The mask belongs to the
  // whole process, so the checks up to its restoration are EXPECT: a failing ASSERT would return
  // early and leave it at 0.
  const mode_t old_umask = ::umask(0);
  fs::create_directories(dir());
  writeFile(dir() / "settings.json", "{}");
  fs::permissions(dir() / "settings.json", fs::perms(0644));
  EXPECT_EQ(saveSettings(AppSettings{}), std::error_code{});
  EXPECT_EQ(modeOf(dir() / "settings.json"), 0600u);

  // Without an old file the mode must come from creation alone, not from tightening what was
  // there.
  fs::remove(dir() / "settings.json");
  EXPECT_EQ(saveSettings(AppSettings{}), std::error_code{});
  EXPECT_EQ(modeOf(dir() / "settings.json"), 0600u);

  // jobs.json keeps ordinary permissions (and a user's own choice).
  EXPECT_EQ(saveJobs({}), std::error_code{});
  // 0666 is the usual creation mode with nothing masked off.
  EXPECT_EQ(modeOf(dir() / "jobs.json"), 0666u);
  fs::permissions(dir() / "jobs.json", fs::perms(0640));
  EXPECT_EQ(saveJobs({}), std::error_code{});
  EXPECT_EQ(modeOf(dir() / "jobs.json"), 0640u);
  ::umask(old_umask);
}

TEST_F(Storage, UnreadableSettingsGiveDefaultsAndStayUntouched) {
  fs::create_directories(dir());
  AppSettings stored;
  stored.theme = AppTheme::Light;
  stored.gitlab_token = "tok";
  std::string text = settingsToJson(stored);
  text.replace(text.find(",\n  \"low_level_retries\": 10"), 26, "");
  writeFile(dir() / "settings.json", text);
  // The stored theme and token are not salvaged one by one: an unreadable file yields the defaults
  // as a whole.
  EXPECT_EQ(loadSettings(), AppSettings{});
  EXPECT_EQ(readFile(dir() / "settings.json"), text);
}

// An empty list is a valid answer, unlike a missing file, so a user who deleted every job does not
// get the samples back.
TEST_F(Storage, EmptyJobListIsKeptWithoutSamples) {
  fs::create_directories(dir());
  writeFile(dir() / "jobs.json", "[]");
  EXPECT_TRUE(loadJobsOrSamples(std::nullopt).empty());
  EXPECT_EQ(readFile(dir() / "jobs.json"), "[]");
}

TEST_F(Storage, MissingJobsFileGivesSavedSamples) {
  // Taken before the load, so the samples' own clock reading is the same or slightly later.
  const DateTime before = nowLocal();
  const auto jobs = loadJobsOrSamples(std::nullopt);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, "job-1");
  EXPECT_EQ(jobs[0].name, "Documentos e Contratos");
  EXPECT_EQ(jobs[0].source_path, "~/Documentos");
  // With no remote given, the samples fall back to this name; the last check of the test shows a
  // given name being used.
  EXPECT_EQ(jobs[0].remote_name, "gdrive");
  EXPECT_EQ(jobs[0].remote_path, "Backups/Documentos");
  EXPECT_EQ(jobs[0].mode, BackupMode::Copy);
  EXPECT_EQ(jobs[0].schedule, BackupSchedule::manual());
  EXPECT_EQ(jobs[0].last_transferred, "120 MB (14 arquivos)");
  EXPECT_EQ(jobs[1].id, "job-2");
  EXPECT_EQ(jobs[1].name, "Projetos de Software");
  EXPECT_EQ(jobs[1].source_path, "~/Projetos");
  EXPECT_EQ(jobs[1].remote_path, "Backups/Codigo");
  EXPECT_EQ(jobs[1].mode, BackupMode::Sync);
  EXPECT_EQ(jobs[1].schedule, BackupSchedule::daily(22, 0));
  EXPECT_EQ(jobs[1].last_transferred, "840 MB (320 arquivos)");
  for (const auto& job : jobs) {
    EXPECT_EQ(job.last_status, JobStatus::success());
    EXPECT_EQ(job.performance, JobPerformanceConfig{});
  }
  // If the load reads the clock 1 s after `before`, the first sample ran at before + 1 - 7200, an
  // age of 7199 s. The tolerance of 2 s absorbs such a delay.
  const auto age = [&](const BackupJob& job) {
    return std::chrono::duration_cast<std::chrono::seconds>(before.instant - job.last_run->instant).count();
  };
  EXPECT_NEAR(age(jobs[0]), 7200, 2);
  EXPECT_NEAR(age(jobs[1]), 86400, 2);
  // The samples were also written to disk, not just returned.
  EXPECT_EQ(loadJobs(), jobs);
  EXPECT_TRUE(copies().empty());
  // The first call wrote the file, so it has to go again to repeat the missing case.
  fs::remove(dir() / "jobs.json");
  EXPECT_FALSE(loadStartupJobs(std::nullopt).unreadable);  // a missing file is no fault

  EXPECT_EQ(sampleJobs("nuvem", before)[1].remote_name, "nuvem");
}

TEST_F(Storage, UnreadableJobsFileIsCopiedAsideBeforeTheSamplesReplaceIt) {
  fs::create_directories(dir());
  auto job = sampleJobs(std::nullopt, nowLocal())[0];
  std::string broken = jobsToJson({job});
  // The text remains well-formed JSON; only the mode name is unknown, so the failure comes from
  // decoding the value and not from parsing.
  broken.replace(broken.find("\"Copy\""), 6, "\"Cpoy\"");
  writeFile(dir() / "jobs.json", broken);

  const StartupJobs loaded = loadStartupJobs("r");
  EXPECT_EQ(loaded.jobs.size(), 2u);
  EXPECT_EQ(loadJobs()->at(1).name, "Projetos de Software");
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_EQ(readFile(copies()[0]), broken);
  // The report names the copy, so the caller can tell the user where the old data went.
  EXPECT_EQ(loaded.unreadable, UnreadableJobsFile{copies()[0]});
  EXPECT_FALSE(loadStartupJobs("r").unreadable);  // the samples now read back

  // A second bad file in the same second never overwrites the first copy.
  writeFile(dir() / "jobs.json", "not json");
  EXPECT_EQ(loadJobsOrSamples("r").size(), 2u);
  writeFile(dir() / "jobs.json", "\xff\xfe");
  EXPECT_EQ(loadJobsOrSamples("r").size(), 2u);
  // Compared as a set because directory order is not fixed. The three contents differ, so a lost
  // copy would show as a missing element.
  std::set<std::string> contents;
  for (const auto& copy : copies()) contents.insert(readFile(copy));
  EXPECT_EQ(contents, (std::set<std::string>{broken, "not json", "\xff\xfe"}));
}

TEST_F(Storage, JobsFileThatCannotBeCopiedIsNotReplaced) {
  if (::geteuid() == 0) {
    // root reads anything; use a folder in place of the file instead.
    fs::create_directories(dir() / "jobs.json" / "inner");
    EXPECT_EQ(loadJobsOrSamples(std::nullopt).size(), 2u);
    EXPECT_TRUE(fs::is_directory(dir() / "jobs.json" / "inner"));
    return;
  }
  fs::create_directories(dir());
  writeFile(dir() / "jobs.json", "[]");
  // The owner cannot read the file now, so its content can be neither parsed nor copied.
  fs::permissions(dir() / "jobs.json", fs::perms::none);
  const StartupJobs loaded = loadStartupJobs(std::nullopt);
  EXPECT_EQ(loaded.jobs.size(), 2u);
  // An engaged value with no path: the file was unreadable and no copy exists. This differs from
  // an empty optional, which means no fault.
  EXPECT_EQ(loaded.unreadable, UnreadableJobsFile{});
  fs::permissions(dir() / "jobs.json", fs::perms(0600));
  EXPECT_EQ(readFile(dir() / "jobs.json"), "[]");
}

// A NUL byte ends the text for the JSON parser; a file holding one is as
// unreadable as any other malformed file.
TEST_F(Storage, NulByteMakesEitherFileUnreadable) {
  fs::create_directories(dir());
  // The length is explicit because a plain literal would stop at the first NUL and leave "[]", a
  // valid empty list.
  const std::string jobs_text("[]\0[{\"garbage\"", 15);
  writeFile(dir() / "jobs.json", jobs_text);
  EXPECT_FALSE(loadJobs().has_value());
  EXPECT_EQ(loadJobsOrSamples(std::nullopt).size(), 2u);
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_EQ(readFile(copies()[0]), jobs_text);

  AppSettings stored;
  stored.theme = AppTheme::Light;
  // The text before the NUL is complete and valid, so a parser stopping there would wrongly return
  // the Light theme.
  writeFile(dir() / "settings.json", settingsToJson(stored) + std::string("\0x", 2));
  EXPECT_EQ(loadSettings(), AppSettings{});
  writeFile(dir() / "settings.json", settingsToJson(stored));
  EXPECT_EQ(loadSettings(), stored);
}

// A save cut short leaves its temporary file; the next successful save of
// the same file removes such files, and nothing else: not other names, not
// the other file's, not one that a save still holds.
TEST_F(Storage, SuccessfulSaveRemovesStaleTemporariesOfItsOwnNaming) {
  fs::create_directories(dir());
  // Both suffixes are exactly ten lower-case letters or digits, the form a save counts as its own.
  const std::vector<std::string> stale{".jobs.json.tmp-abcdefghij", ".jobs.json.tmp-0123456789"};
  // Near misses, each breaking one part of the pattern: nine or eleven characters, capitals, a
  // dot, no leading dot, no suffix, another tag, the other file's name.
  const std::set<std::string> kept{".jobs.json.tmp-abcdefghi",   ".jobs.json.tmp-abcdefghijk", ".jobs.json.tmp-ABCDEFGHIJ",
                                   ".jobs.json.tmp-abcde.ghij",  "jobs.json.tmp-abcdefghij",   ".jobs.json.tmp-",
                                   ".jobs.json.bak-abcdefghij",  ".settings.json.tmp-abcdefghij"};
  for (const auto& name : stale) writeFile(dir() / name, "[");
  for (const auto& name : kept) writeFile(dir() / name, "x");
  // A save in progress (here: this test) holds its temporary file locked.
  const std::string busy = ".jobs.json.tmp-zzzzzzzzzz";
  writeFile(dir() / busy, "[");
  const int held = ::open((dir() / busy).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock belongs to the open file description, so it conflicts with a save that opens the file
  // itself, even within this process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_FALSE(saveJobs({}));
  std::set<std::string> expected = kept;
  expected.insert(busy);
  // The trailing dot in the second prefix keeps the real jobs.json out of the scan.
  for (const std::string prefix : {".jobs.json", "jobs.json.", ".settings.json"}) {
    for (const auto& name : namesStartingWith(prefix)) EXPECT_TRUE(expected.count(name)) << name << " left";
  }
  for (const auto& name : expected) EXPECT_TRUE(fs::exists(dir() / name)) << name << " removed";
  ::close(held);

  ASSERT_FALSE(saveSettings({}));
  EXPECT_FALSE(fs::exists(dir() / ".settings.json.tmp-abcdefghij"));
  EXPECT_TRUE(fs::exists(dir() / busy));  // a settings save leaves the jobs file's alone
  ASSERT_FALSE(saveJobs({}));
  // Closing the descriptor released the lock, so this file now counts as stale.
  EXPECT_FALSE(fs::exists(dir() / busy));
}

TEST_F(Storage, SymlinkedFileStaysALink) {
  fs::create_directories(dir());
  fs::create_directories(temp_ / "dotfiles");
  writeFile(temp_ / "dotfiles" / "settings.json", "{}");
  fs::create_symlink(temp_ / "dotfiles" / "settings.json", dir() / "settings.json");
  ASSERT_FALSE(saveSettings(AppSettings{}));
  // Renaming a new file onto the link's own path would replace the link and leave the target at
  // "{}".
  EXPECT_TRUE(fs::is_symlink(dir() / "settings.json"));
  EXPECT_EQ(readFile(temp_ / "dotfiles" / "settings.json"), settingsToJson(AppSettings{}));
}

TEST_F(Storage, WriteFailureIsReturned) {
  fs::create_directories(dir().parent_path());
  // A plain file at this path means the folder can be neither created nor entered.
  writeFile(dir(), "a file where the folder should be");
  EXPECT_TRUE(saveJobs({}));
  EXPECT_TRUE(saveSettings({}));
  EXPECT_FALSE(loadJobs().has_value());
}

// A child process saves in a tight loop and is killed at random moments; the
// file must always hold one complete version, never a mix or a truncation.
TEST_F(Storage, KilledSaveNeverLeavesAPartialFile) {
  // Version n has 1 + n % 40 jobs: 40 for n = 39, then 1 for n = 40. Consecutive versions thus
  // differ in length, and the number can be read back from any job's name.
  auto versionOf = [](int n) {
    std::vector<BackupJob> jobs;
    for (int i = 0; i < 1 + n % 40; ++i) {
      BackupJob job = newJob("Versão " + std::to_string(n), "~/src/" + std::string(200, 'x'),
                             "gdrive", "dst", BackupMode::Copy);
      job.id = "job-" + std::to_string(n) + "-" + std::to_string(i);
      jobs.push_back(job);
    }
    return jobs;
  };
  ASSERT_FALSE(saveJobs(versionOf(0)));
  // The fixed seed repeats the same delays, though scheduling still varies where the kill lands.
  std::mt19937 random(12345);
  int last_seen = 0;
  for (int round = 0; round < 60; ++round) {
    // The child reports each finished save, so a slow disk still lets some
    // rounds end after whole saves while others end in the middle of one.
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(saved[0]);
      // The child must never return into the test runner: it leaves by SIGKILL or by _exit, which
      // skips the exit handlers copied from the parent.
      for (int n = last_seen + 1;; ++n) {
        saveJobs(versionOf(n));
        if (::write(saved[1], "s", 1) != 1) ::_exit(1);
      }
    }
    ::close(saved[1]);
    char byte;
    // Waits for 0, 1 or 2 finished saves. The parent closed its write end, so a dead child gives
    // end of file here and not a hang.
    for (unsigned waits = random() % 3; waits > 0; --waits) ASSERT_EQ(::read(saved[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 5000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(saved[0]);

    const auto loaded = loadJobs();
    ASSERT_TRUE(loaded.has_value()) << "round " << round;
    ASSERT_FALSE(loaded->empty());
    const std::string name = loaded->front().name;
    // "Versão 12" gives 12, the text after the first space.
    const int n = std::stoi(name.substr(name.find(' ') + 1));
    EXPECT_EQ(jobsToJson(*loaded).size(), jobsToJson(versionOf(n)).size()); EXPECT_EQ(loaded->size(), versionOf(n).size()) << "round " << round;
    // A child killed before its first finished save leaves the previous version, so equality is
    // allowed.
    EXPECT_GE(n, last_seen);
    last_seen = n;
  }
  // Without this, the loop would pass even if no child had ever saved.
  EXPECT_GT(last_seen, 0);
  // The next save that finishes leaves no temporary file behind.
  ASSERT_FALSE(saveJobs(versionOf(last_seen + 1)));
  EXPECT_EQ(namesStartingWith(".jobs.json.tmp-"), std::set<std::string>{});
}

}  // namespace
}  // namespace quelmira
