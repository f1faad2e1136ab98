#include "rclone/backup_command.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rclone/versions.hpp"

namespace quelmira {
namespace {

TEST(BackupArguments, SyncJobPassesJobAndSettingsFlagsInOrder) {
  BackupJob job = newJob("Video", "/src", "gdrive", "Backups/Video", BackupMode::Sync);
  job.performance = {PerformancePreset::Custom, 2, 4, false, " 64M "};
  AppSettings settings;
  settings.transfers = 16;  // global values never reach a run
  settings.tpslimit = 0;
  settings.buffer_size = "16M";
  settings.low_level_retries = 10;
  const auto request = makeBackupRequest(job, settings, "rclone", {}, {});
  EXPECT_EQ(request.target, "gdrive:Backups/Video");
  EXPECT_EQ(backupArguments(request, "/src"),
            (std::vector<std::string>{"sync", "/src", "gdrive:Backups/Video", "--use-json-log",
                                      "--stats=500ms", "-v", "--transfers=2", "--checkers=4",
                                      "--drive-chunk-size=64M", "--buffer-size=16M",
                                      "--low-level-retries=10", "--contimeout=30s", "--timeout=1m",
                                      // A mirror keeps what it replaces; the stamp is the run's.
                                      "--backup-dir=gdrive:quelmira-versoes/Backups/Video/<data>",
                                      "--exclude=.quelmira-restauracao-*/**"}));
}

TEST(BackupArguments, OptionalFlagsFollowTheirValues) {
  BackupJob job = newJob("n", "/s", "r", "", BackupMode::Copy);
  job.performance.drive_chunk_size = "  ";
  AppSettings settings;
  settings.tpslimit = 4;
  settings.buffer_size = "0";
  settings.low_level_retries = 0;
  auto request = makeBackupRequest(job, settings, "rclone", {}, {});
  request.remote_traits = RemoteTraits{.rate_limited = true};
  EXPECT_EQ(request.target, "r:");
  EXPECT_EQ(backupArguments(request, "/s"),
            (std::vector<std::string>{"copy", "/s", "r:", "--use-json-log", "--stats=500ms", "-v",
                                      "--transfers=4", "--checkers=8", "--fast-list",
                                      "--tpslimit=4", "--buffer-size=0", "--contimeout=30s", "--timeout=1m",
                                      // Without kept versions, what the run replaces waits in its
                                      // safety folder, inside this destination at the remote's root.
                                      "--backup-dir=r:quelmira-versoes/.em-andamento-<data>",
                                      "--exclude=/quelmira-versoes/**", "--exclude=.quelmira-restauracao-*/**"}));
  // A destination that cannot move files on the server takes no backup folder.
  request.remote_traits = RemoteTraits{.moves_files = false};
  const auto args = backupArguments(request, "/s");
  EXPECT_TRUE(std::none_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--backup-dir"); }));
}

// The global request-rate limit reaches only remotes of providers that
// publish one; the link and empty-folder choices add their flags.
TEST(BackupArguments, RateLimitOnlyForRateLimitedRemotesAndCoverageFlags) {
  const struct {
    std::optional<RemoteTraits> traits;
    SymlinkMode links;
    bool empty_dirs;
    std::vector<std::string> present, absent;
  } cases[] = {
      {RemoteTraits{.rate_limited = true}, SymlinkMode::Skip, false, {"--tpslimit=4"}, {"--links", "--copy-links"}},
      {RemoteTraits{}, SymlinkMode::Copy, false, {"--links"}, {"--tpslimit=4", "--create-empty-src-dirs"}},
      {RemoteTraits{.crypt = true}, SymlinkMode::Follow, true, {"--copy-links", "--create-empty-src-dirs"}, {"--tpslimit=4"}},
      {std::nullopt, SymlinkMode::Skip, false, {}, {"--tpslimit=4"}},
  };
  for (const auto& c : cases) {
    BackupJob job = newJob("n", "/s", "r", "p", BackupMode::Copy);
    job.symlinks = c.links;
    job.create_empty_dirs = c.empty_dirs;
    auto request = makeBackupRequest(job, AppSettings{}, "rclone", {}, {});
    request.remote_traits = c.traits;
    const auto args = backupArguments(request, "/s");
    for (const auto& flag : c.present) EXPECT_EQ(std::count(args.begin(), args.end(), flag), 1) << flag;
    for (const auto& flag : c.absent) EXPECT_EQ(std::count(args.begin(), args.end(), flag), 0) << flag;
  }
}

// The job's bandwidth choice ends the list as rclone's --bwlimit; no limit,
// or a label that is not one of the choices, passes nothing.
TEST(BackupArguments, BandwidthChoicePassesBwlimit) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Ilimitado", std::nullopt},       {"100 MB/s", "--bwlimit=100M"}, {"50 MB/s", "--bwlimit=50M"},
      {"10 MB/s", "--bwlimit=10M"},      {"2 MB/s", "--bwlimit=2M"},     {"10M --dry-run", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [label, flag] : cases) {
    BackupJob job = newJob("n", "/s", "r", "p", BackupMode::Copy);
    job.bandwidth_limit = label;
    const auto args = backupArguments(makeBackupRequest(job, AppSettings{}, "rclone", {}, {}), "/s");
    if (flag) {
      EXPECT_NE(std::find(args.begin(), args.end(), *flag), args.end()) << label;
    }
    EXPECT_EQ(std::count_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--bwlimit"); }),
              flag ? 1 : 0)
        << label;
  }
}

// The result of a run is decided from what rclone said, not from its exit
// code alone: rclone exits 0 after per-file errors, and 1 for most failures.
// The settings window's line: what runs pass from the settings, never what
// each job sets.
TEST(GlobalFlagsText, IsWhatRunsPassFromTheSettings) {
  EXPECT_EQ(globalFlagsText(AppSettings{}),
            "--use-json-log --stats=500ms -v --tpslimit=4 (Drive e outros remotos com limite de taxa) --buffer-size=16M "
            "--low-level-retries=10 --contimeout=30s --timeout=1m");
  AppSettings bare;
  bare.tpslimit = 0;
  bare.buffer_size = "";
  bare.transfers = 12;
  bare.fast_list = true;
  EXPECT_EQ(globalFlagsText(bare), "--use-json-log --stats=500ms -v --low-level-retries=10 --contimeout=30s --timeout=1m");
}

TEST(JobCommandPreview, IsTheRunsArgumentListWithSamplesForBlankFields) {
  AppSettings settings;
  settings.tpslimit = 4;
  BackupJob job = newJob(" ", "  ", "", " ", BackupMode::Copy);
  job.verify_after_backup = false;
  job.symlinks = SymlinkMode::Copy;
  job.create_empty_dirs = true;
  job.bandwidth_limit = "10 MB/s";
  const std::string prefix = "rclone copy /home/usuario/Documentos gdrive:Backups/Documentos ";
  EXPECT_EQ(jobCommandPreview(job, settings, RemoteTraits{.rate_limited = true, .crypt = false}),
            prefix +
                "--use-json-log --stats=500ms -v --transfers=4 --checkers=8 --fast-list --drive-chunk-size=64M "
                "--tpslimit=4 --buffer-size=16M --low-level-retries=10 --bwlimit=10M --links "
                "--create-empty-src-dirs --contimeout=30s --timeout=1m "
                "'--backup-dir=gdrive:quelmira-versoes/Backups/Documentos/.em-andamento-<data>' "
                "'--exclude=.quelmira-restauracao-*/**'");
  // Local, sftp and webdav destinations get no request-rate limit.
  EXPECT_EQ(jobCommandPreview(job, settings, RemoteTraits{}).find("--tpslimit"), std::string::npos);
  // The preview is exactly what a run passes, in a shell's quoting.
  job = newJob("Docs", " /data/Meus Arquivos ", " nas ", " it's/2024 ", BackupMode::Sync);
  job.performance = {PerformancePreset::Custom, 2, 3, false, ""};
  BackupRequest request = makeBackupRequest(job, settings, std::nullopt, {}, {});
  request.source_path = "/data/Meus Arquivos";
  request.target = "nas:it's/2024";
  request.versions_root = versionsRoot("nas", "it's/2024");
  request.remote_traits = RemoteTraits{};
  std::string expected = "rclone";
  for (const std::string& arg : backupArguments(request, "/data/Meus Arquivos")) expected += " " + shellWord(arg);
  EXPECT_EQ(jobCommandPreview(job, settings, RemoteTraits{}), expected);
  EXPECT_EQ(expected.rfind("rclone sync '/data/Meus Arquivos' 'nas:it'\\''s/2024' --use-json-log", 0), 0U)
      << expected;
}

TEST(ShellWord, QuotesOnlyWhatAShellWouldSplitOrExpand) {
  struct Case {
    const char* word;
    const char* quoted;
  };
  const Case cases[] = {{"--transfers=4", "--transfers=4"}, {"gdrive:Backups/a_b.c", "gdrive:Backups/a_b.c"},
                        {"", "''"},  {"a b", "'a b'"}, {"it's", "'it'\\''s'"}, {"$HOME", "'$HOME'"},
                        {"~/x", "'~/x'"}, {"Relatórios", "'Relatórios'"}};
  for (const Case& c : cases) EXPECT_EQ(shellWord(c.word), c.quoted) << c.word;
}

}  // namespace
}  // namespace quelmira
