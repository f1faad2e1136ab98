/*
 * Drives the cached lookups of rclone and of remote traits with a scripted rclone, and checks
 * which commands reach it. The fixture points PATH, the home and cache folders and RCLONE_CONFIG
 * into a temporary folder, and the script logs what it is asked. Each step of the table makes at
 * most one change, asks, then compares and clears the log, so an empty log means that the answer
 * came from the cache. The steps share one cache and have to run in the order listed.
 */
#include "rclone/rclone_cache.hpp"

#include <sys/stat.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "test_env.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// A stand-in rclone first on PATH that logs each command it runs (without
// the --ask-password=false every rclone is given).
class RcloneCache : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    writeRclone("");
    writeFile(conf_, "[r]\ntype = crypt\n");
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin")
        .set("HOME", (temp_ / "home").string())
        .set("XDG_CACHE_HOME", (temp_ / "cache").string())
        .set("RCLONE_CONFIG", conf_.string());
  }

  // The loop shifts each argument off and appends it again unless it is the password flag, so the
  // rest keep their order and $1 and $2 are the command. A lone `version` is logged as "version "
  // because $2 is empty. `extra` lets a test change the script's bytes without changing its
  // answers.
  void writeRclone(const std::string& extra) {
    writeFile(bin_ / "rclone", "#!/bin/sh\nfor a; do shift; [ \"$a\" = --ask-password=false ] || set -- \"$@\" \"$a\"; done\n"
                               "echo \"$1 $2\" >> '" + log_.string() + "'\n" + extra +
                                   "case \"$1 $2\" in\n"
                                   "  'version ') echo 'rclone v1.60.1-DEV' ;;\n"
                                   "  'config file') echo 'Configuration file is stored at:'; echo \"$RCLONE_CONFIG\" ;;\n"
                                   "  'config dump') echo '{\"r\":{\"type\":\"crypt\"},\"d\":{\"type\":\"drive\"}}' ;;\n"
                                   "esac\n");
    ::chmod((bin_ / "rclone").c_str(), 0755);
  }

  // The commands the stand-in ran since the last call.
  std::string takeCalls() {
    // No log file means that no command ran. Removing it keeps one step's calls out of the next.
    std::string calls = fs::exists(log_) ? readFile(log_) : "";
    fs::remove(log_);
    return calls;
  }

  // The paths below are built from temp_, which therefore has to stay declared before them.
  testing::TempDir temp_;
  testing::ScopedEnv env_;
  fs::path bin_ = temp_ / "bin";
  fs::path conf_ = temp_ / "rclone.conf";
  fs::path log_ = temp_ / "calls";
};

TEST_F(RcloneCache, LookUpsAreKeptUntilRcloneOrItsConfigurationChange) {
  // A failed ASSERT_TRUE returns from this lambda only, so the step's log is still compared.
  const auto locate = [&] {
    const auto info = cachedLocateRclone();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "rclone v1.60.1-DEV");
    EXPECT_EQ(info->config_path, std::optional<std::string>(std::getenv("RCLONE_CONFIG")));
  };
  const auto traits = [&] {
    EXPECT_EQ(cachedRemoteTraits("rclone", "r"), (RemoteTraits{false, true}));
    EXPECT_EQ(cachedRemoteTraits("rclone", "d"), (RemoteTraits{true, false}));
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::function<void()> ask;
    std::string calls;
  };
  // Traits cost one `config dump` per remote asked about, hence two lines for r and d.
  const Step steps[] = {
      {"first start", [] {}, locate, "version \nconfig file\n"},
      {"second start", [] {}, locate, ""},
      {"traits, first time", [] {}, traits, "config dump\nconfig dump\n"},
      {"traits again", [] {}, traits, ""},
      {"configuration edited", [&] { writeFile(conf_, "[r]\ntype = crypt\n\n[d]\ntype = drive\n"); }, traits,
       "config dump\nconfig dump\n"},
      {"another RCLONE_CONFIG", [&] { env_.set("RCLONE_CONFIG", (temp_ / "other" / "rclone.conf").string()); }, locate,
       "version \nconfig file\n"},
      {"same again", [] {}, locate, ""},
      // RCLONE_CONFIG decides alone where the configuration is.
      {"another XDG_CONFIG_HOME", [&] { env_.set("XDG_CONFIG_HOME", (temp_ / "elsewhere").string()); }, locate, ""},
      {"rclone replaced", [&] { writeRclone("# a newer build\n"); }, locate, "version \nconfig file\n"},
      {"cache unreadable", [&] { writeFile(rcloneCachePath(), "{"); }, locate, "version \nconfig file\n"},
  };
  for (const Step& step : steps) {
    step.change();
    step.ask();
    EXPECT_EQ(takeCalls(), step.calls) << step.what;
  }
}

TEST_F(RcloneCache, AProgramThatCannotBeFoundIsNeverCached) {
  // With no program found there is no key to keep an answer under, and the failed lookup must not
  // leave a cache file behind either.
  EXPECT_FALSE(rcloneLookupKey("./absent/rclone"));
  env_.set("PATH", (temp_ / "nothing").string());
  EXPECT_FALSE(cachedLocateRclone());
  EXPECT_FALSE(fs::exists(rcloneCachePath()));
}

}  // namespace
}  // namespace quelmira
