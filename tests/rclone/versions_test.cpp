// Kept versions: where a job's versions folder is, its dated folders, and
// whole runs with Debian's rclone (a local disk, an alias at a remote's root,
// `rclone serve sftp`) that keep what they replace or delete and remove what
// is past its days.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_program.hpp"
#include "rclone/backup.hpp"
#include "rclone/preview.hpp"
#include "rclone/run_result.hpp"
#include "model/storage.hpp"
#include "rclone/versions.hpp"
#include "rclone_servers.hpp"
#include "run_output.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;
using testing::RunOutput;
using testing::readFile;

// Writes a file, making its folders.
void writeNested(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  testing::writeFile(path, content);
}

UtcInstant utc(int y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  using namespace std::chrono;
  return UtcInstant(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s));
}

UtcInstant now() { return std::chrono::time_point_cast<Nanoseconds>(std::chrono::system_clock::now()); }

TEST(VersionsFolder, RootFollowsTheDestination) {
  struct Case {
    const char* remote;
    const char* path;
    const char* root;
    bool inside;
  };
  const Case cases[] = {
      {"gdrive", "Backups/Fotos", "gdrive:quelmira-versoes/Backups/Fotos", false},
      {"cofre", "Fotos/", "cofre:quelmira-versoes/Fotos", false},
      {"gdrive", "", "gdrive:quelmira-versoes", true},
      // Absolute paths keep their versions beside the destination, never at
      // the top of a file system or in the working folder.
      {"loc", "/srv/backup/fotos", "loc:/srv/backup/quelmira-versoes/fotos", false},
      {"loc", "/fotos/", "loc:/quelmira-versoes/fotos", false},
      {"loc", "/", "loc:/quelmira-versoes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string root = versionsRoot(c.remote, c.path);
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(versionsInsideDestination(root), c.inside);
    std::vector<std::string> expected{fmt::format("--backup-dir={}/2026-12-16T06-44-00Z", c.root)};
    if (c.inside) expected.emplace_back("--exclude=/quelmira-versoes/**");
    BackupJob job = newJob("Fotos", "/f", c.remote, c.path, BackupMode::Copy);
    EXPECT_TRUE(keptVersionArguments(job, "2026-12-16T06-44-00Z").empty());
    job.keep_versions_days = 7;
    EXPECT_EQ(keptVersionArguments(job, "2026-12-16T06-44-00Z"), expected);
  }
}

TEST(VersionsFolder, StampsAreSortableUtcNames) {
  const UtcInstant at = utc(2026, 12, 16, 6, 44, 0);
  EXPECT_EQ(versionStamp(at), "2026-12-16T06-44-00.000Z");
  EXPECT_EQ(versionStamp(at + std::chrono::microseconds(250'900)), "2026-12-16T06-44-00.250Z");
  EXPECT_EQ(parseVersionStamp("2026-12-16T06-44-00.250Z"), at + std::chrono::milliseconds(250));
  // The names to the second of earlier versions are still read.
  EXPECT_EQ(parseVersionStamp("2026-12-16T06-44-00Z"), at);
  EXPECT_LT(versionStamp(utc(2026, 9, 30, 23, 59, 59)), versionStamp(utc(2026, 10, 1, 0, 0, 0)));
  EXPECT_LT(versionStamp(at), versionStamp(at + std::chrono::milliseconds(1)));
  for (const char* name : {"2026-12-16T06:44:00Z", "2026-02-30T00-00-00Z", "2026-12-16T24-00-00Z",
                           "2026-12-16T06-44-00", "2026-12-16T06-44-00Z.bak", "+026-12-16T06-44-00Z", "notas", "",
                           "2026-12-16T06-44-00,250Z", "2026-12-16T06-44-00.25Z", "2026-12-16T06-44-00.2500Z",
                           "2026-12-16T06-44-00.-25Z"}) {
    EXPECT_FALSE(parseVersionStamp(name)) << name;
  }
}

// Age is the date in a folder's name: the file times inside do not count.
TEST(VersionsFolder, ExpiredVersionsGoByTheDateInTheirNames) {
  const UtcInstant at = utc(2026, 12, 16, 12, 0, 0);
  const std::vector<std::string> names{"2026-12-16T11-00-00Z", "2026-11-16T12-00-01Z", "2026-11-16T11-59-59Z",
                                       "notas", "2026-11-01T00-00-00Z", "2020-01-01T00-00-00Z.bak",
                                       "2025-01-01T00-00-00Z"};
  EXPECT_EQ(expiredVersions(names, 30, at, "2025-01-01T00-00-00Z"),
            (std::vector<std::string>{"2026-11-01T00-00-00Z", "2026-11-16T11-59-59Z"}));
  EXPECT_TRUE(expiredVersions(names, 0, at).empty());
}

// The command shown before a run names the dated folder with a placeholder;
// the preview's dry run counts what would go into it as deleted.
TEST(VersionsFolder, ShownCommandAndPreviewCarryTheFlag) {
  BackupJob job = newJob("Docs", "/d", "gdrive", "Docs", BackupMode::Sync);
  const BackupRequest request = makeBackupRequest(job, {}, std::nullopt, {}, {});
  const auto args = backupArguments(request, "/d");
  EXPECT_NE(std::find(args.begin(), args.end(), "--backup-dir=gdrive:quelmira-versoes/Docs/<data>"), args.end());
  // Without kept versions the run's safety folder stands in.
  job.keep_versions_days = 0;
  std::vector<std::string> folders;
  for (const std::string& arg : backupArguments(makeBackupRequest(job, {}, std::nullopt, {}, {}), "/d")) {
    if (arg.starts_with("--backup-dir")) folders.push_back(arg);
  }
  EXPECT_EQ(folders, std::vector<std::string>{"--backup-dir=gdrive:quelmira-versoes/Docs/.em-andamento-<data>"});
  PreviewReport report;
  PreviewParser parser(report);
  parser.processLine(
      R"~({"level":"warning","msg":"Skipped move into backup dir as --dry-run is set (size 2)","object":"b"})~");
  EXPECT_EQ(report.to_delete, 1U);
  EXPECT_EQ(report.delete_paths, std::vector<std::string>{"b"});
}

bool logged(const RunOutput& run, std::string_view text) {
  return std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The dated folders under `versions`.
std::vector<std::string> datedFolders(const fs::path& versions) {
  std::vector<std::string> names;
  if (!fs::exists(versions)) return names;
  for (const auto& entry : fs::directory_iterator(versions)) {
    const std::string name = entry.path().filename().string();
    if (parseVersionStamp(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Backs a tree up, then changes, deletes and corrupts files at the source
// and backs up again: the run's dated folder holds exactly what the files
// were before it, the destination the new state, and the versions folder's
// expired dated folder is gone while a folder of another name stays.
void changeAndBackUpAgain(const fs::path& source, const std::function<RunOutput()>& run, const fs::path& destination,
                        const fs::path& versions) {
  const std::string original(4096, 'o');
  writeNested(source / "igual.txt", "igual");
  writeNested(source / "muda.txt", "versão 1");
  writeNested(source / "apaga.txt", "vai sumir");
  writeNested(source / "corrompe.bin", original);
  writeNested(source / "sub" / "fundo.txt", "fundo 1");
  // A file last changed years ago: its kept copy is fresh all the same.
  const auto years_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 3);
  fs::last_write_time(source / "corrompe.bin", years_ago);

  RunOutput first = run();
  ASSERT_EQ(first.record.result, RunResult::Success) << first.record.message;
  EXPECT_EQ(first.record.kept_versions, 0U);
  EXPECT_EQ(first.record.message.find("guardado"), std::string::npos) << first.record.message;
  EXPECT_TRUE(datedFolders(versions).empty());

  // Found by the next run that lists the versions folder: a run a day
  // later, when nothing tells the upkeep that it need not list.
  fs::remove_all(cacheDir() / "versions");
  writeNested(versions / "2020-01-01T12-00-00Z" / "velho.txt", "expirado");
  writeNested(versions / "notas" / "leia.txt", "não é uma versão");
  writeNested(source / "muda.txt", "versão 2, maior");
  fs::remove(source / "apaga.txt");
  writeNested(source / "corrompe.bin", std::string(4096, '\xff'));
  fs::last_write_time(source / "corrompe.bin", years_ago + std::chrono::hours(1));
  fs::remove_all(source / "sub");

  const UtcInstant before = now() - std::chrono::seconds(1);
  RunOutput second = run();
  EXPECT_EQ(second.record.result, RunResult::Success) << second.record.message;
  ASSERT_TRUE(second.record.verification);
  EXPECT_EQ(second.record.verification->kind, RunVerification::Kind::Verified);
  EXPECT_EQ(second.record.kept_versions, 4U);
  EXPECT_NE(second.record.message.find(keptVersionsText(4)), std::string::npos) << second.record.message;

  const std::vector<std::string> dated = datedFolders(versions);
  ASSERT_EQ(dated.size(), 1U) << ::testing::PrintToString(dated);
  const UtcInstant taken = *parseVersionStamp(dated[0]);
  EXPECT_GE(taken, std::chrono::floor<std::chrono::seconds>(before));
  EXPECT_LE(taken, now());
  const fs::path kept = versions / dated[0];
  EXPECT_EQ(filesUnder(kept), (std::vector<std::string>{"apaga.txt", "corrompe.bin", "muda.txt", "sub/fundo.txt"}));
  EXPECT_EQ(readFile(kept / "muda.txt"), "versão 1");
  EXPECT_EQ(readFile(kept / "apaga.txt"), "vai sumir");
  EXPECT_EQ(readFile(kept / "corrompe.bin"), original);
  EXPECT_EQ(readFile(kept / "sub" / "fundo.txt"), "fundo 1");
  EXPECT_TRUE(fs::exists(versions / "notas" / "leia.txt"));
  EXPECT_TRUE(logged(second, "Versão de 01/01/2020")) << ::testing::PrintToString(second.lines);

  std::vector<std::string> landed = filesUnder(destination);
  std::erase_if(landed, [](const std::string& f) { return f.starts_with("quelmira-versoes/"); });
  EXPECT_EQ(landed, (std::vector<std::string>{"corrompe.bin", "igual.txt", "muda.txt"}));
  EXPECT_EQ(readFile(destination / "muda.txt"), "versão 2, maior");
  EXPECT_EQ(readFile(destination / "corrompe.bin"), std::string(4096, '\xff'));
}


class KeptVersionsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    writeNested(dir_ / "rclone.conf", "[loc]\ntype = local\n\n[raiz]\ntype = alias\nremote = " + (dir_ / "raiz").string() + "\n");
    fs::create_directories(dir_ / "raiz");
    fs::create_directories(source());
    env_.set("RCLONE_CONFIG", (dir_ / "rclone.conf").string());
    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
  }

  fs::path source() const { return dir_ / "origem"; }

  BackupJob job(const std::string& remote, const std::string& path) const {
    BackupJob j = newJob("Docs", source().string(), remote, path, BackupMode::Sync);
    j.id = "kv-job";
    EXPECT_EQ(j.keep_versions_days, kDefaultKeepVersionsDays);
    return j;
  }

  RunOutput run(const BackupJob& j, const std::string& rclone = "rclone") { return testing::runJob(j, {}, rclone); }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
};

TEST_F(KeptVersionsRun, LocalDiskKeepsWhatASyncReplacesOrDeletes) {
  const BackupJob j = job("loc", (dir_ / "destino").string());
  changeAndBackUpAgain(source(), [&] { return run(j); }, dir_ / "destino", dir_ / "quelmira-versoes" / "destino");
}

// At the remote's root the versions folder lies inside the destination:
// rclone accepts it, later syncs leave it alone and their checks pass.
TEST_F(KeptVersionsRun, DestinationAtTheRemotesRootKeepsItsVersionsFolder) {
  const BackupJob j = job("raiz", "");
  const fs::path versions = dir_ / "raiz" / "quelmira-versoes";
  changeAndBackUpAgain(source(), [&] { return run(j); }, dir_ / "raiz", versions);
  const std::vector<std::string> kept = filesUnder(versions);
  writeNested(source() / "novo.txt", "novo");
  const RunOutput again = run(j);
  EXPECT_EQ(again.record.result, RunResult::Success) << again.record.message;
  ASSERT_TRUE(again.record.verification);
  EXPECT_EQ(again.record.verification->kind, RunVerification::Kind::Verified);
  EXPECT_EQ(again.record.kept_versions, 0U);
  EXPECT_EQ(filesUnder(versions), kept);
}

// Runs that follow each other at once (within one second on a fast
// machine) each keep what they replaced in a folder of their own.
TEST_F(KeptVersionsRun, RunsInQuickSuccessionKeepEveryVersion) {
  const BackupJob j = job("loc", (dir_ / "destino").string());
  const fs::path versions = dir_ / "quelmira-versoes" / "destino";
  for (const char* text : {"v1", "v2", "v3"}) {
    writeNested(source() / "f.txt", text);
    const RunOutput r = run(j);
    ASSERT_EQ(r.record.result, RunResult::Success) << r.record.message;
  }
  const std::vector<std::string> dated = datedFolders(versions);
  ASSERT_EQ(dated.size(), 2U) << ::testing::PrintToString(dated);
  EXPECT_EQ(readFile(versions / dated[0] / "f.txt"), "v1");
  EXPECT_EQ(readFile(versions / dated[1] / "f.txt"), "v2");
  EXPECT_EQ(readFile(dir_ / "destino" / "f.txt"), "v3");
}

// A cleanup that fails is told in the log and as the run's first error; the
// run stays a success.
TEST_F(KeptVersionsRun, FailedCleanupLeavesTheRunsResult) {
  const fs::path rclone = testing::writeFakeProgram(
      dir_.path(), "rclone-sem-delete",
      "if [ \"$1\" = delete ]; then echo 'Failed to delete: permission denied' >&2; exit 1; fi\nexec rclone \"$@\"");
  BackupJob j = job("loc", (dir_ / "destino").string());
  writeNested(source() / "a.txt", "a");
  writeNested(dir_ / "quelmira-versoes" / "destino" / "2020-01-01T12-00-00Z" / "velho.txt", "expirado");
  const RunOutput r = run(j, rclone.string());
  EXPECT_EQ(r.record.result, RunResult::Success) << r.record.message;
  ASSERT_TRUE(r.record.first_error);
  EXPECT_NE(r.record.first_error->find("permission denied"), std::string::npos) << *r.record.first_error;
  EXPECT_TRUE(logged(r, "Não foi possível remover a versão de 01/01/2020")) << ::testing::PrintToString(r.lines);
  EXPECT_TRUE(fs::exists(dir_ / "quelmira-versoes" / "destino" / "2020-01-01T12-00-00Z" / "velho.txt"));
}

// Cleanup on its own: only dated folders past their days go, whatever the
// times of the files inside; this run's folder and other names stay.
TEST_F(KeptVersionsRun, CleanupRemovesOnlyExpiredDatedFolders) {
  const fs::path versions = dir_ / "quelmira-versoes" / "destino";
  const UtcInstant at = now();
  const std::string expired = versionStamp(at - std::chrono::hours(24 * 31));
  const std::string recent = versionStamp(at - std::chrono::hours(24 * 29));
  const std::string fresh = versionStamp(at);
  for (const std::string& folder : {expired, recent, fresh, std::string("notas"), std::string("2020-13-01T00-00-00Z")}) {
    writeNested(versions / folder / "sub" / "f.txt", folder);
  }
  fs::last_write_time(versions / fresh / "sub" / "f.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 3));
  VersionUpkeep upkeep;
  upkeep.rclone_path = "rclone";
  upkeep.versions_root = "loc:" + versions.string();
  upkeep.stamp = fresh;
  upkeep.keep_days = 30;
  upkeep.now = at;
  upkeep.registry_key = "kv-job";
  const VersionUpkeepResult result = tendVersions(upkeep);
  EXPECT_TRUE(result.errors.empty()) << ::testing::PrintToString(result.errors);
  EXPECT_EQ(result.removed, std::vector<std::string>{expired});
  EXPECT_EQ(result.kept_files, 1U);
  EXPECT_FALSE(fs::exists(versions / expired));
  for (const std::string& folder : {recent, fresh, std::string("notas"), std::string("2020-13-01T00-00-00Z")}) {
    EXPECT_TRUE(fs::exists(versions / folder / "sub" / "f.txt")) << folder;
  }
  // A stop of the job stops the cleanup: nothing more is removed.
  writeNested(versions / expired / "f.txt", "expirado");
  const std::atomic<bool> stop = true;
  upkeep.stop_requested = &stop;
  const VersionUpkeepResult stopped = tendVersions(upkeep);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_TRUE(stopped.removed.empty());
  EXPECT_TRUE(fs::exists(versions / expired / "f.txt"));
  upkeep.stop_requested = nullptr;
  // No versions folder yet: nothing kept, nothing wrong.
  upkeep.versions_root = "loc:" + (dir_ / "nenhuma").string();
  const VersionUpkeepResult none = tendVersions(upkeep);
  EXPECT_TRUE(none.errors.empty()) << ::testing::PrintToString(none.errors);
  EXPECT_EQ(none.kept_files, 0U);
}

// The upkeep remembers when the oldest dated folder expires: until then
// (and for a day) runs list nothing, so a dated folder that appears in
// between is not looked at; at that time, or with other days, it lists and
// removes again.
TEST_F(KeptVersionsRun, CleanupListsOnlyWhenSomethingCanHaveExpired) {
  const fs::path versions = dir_ / "quelmira-versoes" / "destino";
  const UtcInstant at = now();
  const std::string recent = versionStamp(at - std::chrono::hours(24 * 29 + 12));
  writeNested(versions / recent / "f.txt", "recente");
  VersionUpkeep upkeep;
  upkeep.rclone_path = "rclone";
  upkeep.versions_root = "loc:" + versions.string();
  upkeep.stamp = versionStamp(at);
  upkeep.count_kept = false;
  upkeep.keep_days = 30;
  upkeep.now = at;
  upkeep.registry_key = "kv-job";
  upkeep.memory_file = dir_ / "cache" / "versions" / "kv-job.json";
  EXPECT_TRUE(tendVersions(upkeep).errors.empty());
  ASSERT_TRUE(fs::exists(upkeep.memory_file));

  const std::string stray = versionStamp(at - std::chrono::hours(24 * 40));
  writeNested(versions / stray / "f.txt", "de outro computador");
  upkeep.now = at + std::chrono::hours(6);
  EXPECT_TRUE(tendVersions(upkeep).removed.empty());
  EXPECT_TRUE(fs::exists(versions / stray));

  struct Case {
    const char* what;
    std::chrono::hours later;
    std::uint32_t days;
  };
  for (const Case& c : {Case{"other days", std::chrono::hours(6), 35},
                        Case{"the oldest expired", std::chrono::hours(13), 30},
                        Case{"a day later", std::chrono::hours(25), 30}}) {
    SCOPED_TRACE(c.what);
    fs::remove(upkeep.memory_file);
    upkeep.now = at;
    upkeep.keep_days = 30;
    EXPECT_TRUE(tendVersions(upkeep).errors.empty());
    writeNested(versions / stray / "f.txt", "de outro computador");
    upkeep.now = at + c.later;
    upkeep.keep_days = c.days;
    const VersionUpkeepResult result = tendVersions(upkeep);
    EXPECT_TRUE(result.errors.empty()) << ::testing::PrintToString(result.errors);
    EXPECT_FALSE(fs::exists(versions / stray));
  }
  EXPECT_FALSE(fs::exists(versions / recent));
}

class KeptVersionsSftp : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("RCLONE_CONFIG", server_.configPath().string());
    env_.set("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    fs::create_directories(source());
  }
  fs::path source() const { return dir_.path() / "origem"; }
  BackupJob job() const {
    BackupJob j = newJob("Docs", source().string(), server_.remoteName(), "dest", BackupMode::Sync);
    j.id = "kv-sftp";
    return j;
  }
  RunOutput run(const BackupJob& j) { return testing::runJob(j); }
  fs::path versions() const { return server_.servedDir() / "quelmira-versoes" / "dest"; }

  testing::TempDir dir_;
  testing::SftpServer server_;
  testing::ScopedEnv env_;
};

TEST_F(KeptVersionsSftp, ServerKeepsWhatASyncReplacesOrDeletes) {
  const BackupJob j = job();
  changeAndBackUpAgain(source(), [&] { return run(j); }, server_.servedDir() / "dest", versions());
}

// A file appended to while it uploads fails (rclone may leave it empty at
// the destination): its previous good copy, which the run had moved into
// its dated folder, is put back in its place.
TEST_F(KeptVersionsSftp, FileAppendedToDuringUploadKeepsItsGoodCopy) {
  const std::string good(2 << 20, 'x');
  writeNested(source() / "estavel.txt", "não muda");
  writeNested(source() / "app.log", good);
  BackupJob j = job();
  ASSERT_EQ(run(j).record.result, RunResult::Success);
  ASSERT_EQ(readFile(server_.servedDir() / "dest" / "app.log"), good);

  j.bandwidth_limit = "2 MB/s";
  const RunOutput r = [&] {
    const testing::GrowingFile growing(source() / "app.log");
    return run(j);
  }();
  EXPECT_EQ(r.record.result, RunResult::CompletedWithErrors) << r.record.message;
  // The good copy, moved aside before the failed upload, is back in its
  // place (not left only among the kept versions).
  EXPECT_TRUE(readFile(server_.servedDir() / "dest" / "app.log") == good);
  EXPECT_NE(r.record.message.find("trocado(s) de volta pela cópia anterior: app.log"), std::string::npos)
      << r.record.message;
  EXPECT_EQ(r.record.kept_versions, 0U);
  for (const std::string& dated : datedFolders(versions())) EXPECT_TRUE(filesUnder(versions() / dated).empty());
}

}  // namespace
}  // namespace quelmira
