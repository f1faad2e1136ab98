// Previews: the dry-run argument list, the reading of rclone's skipped
// actions, stopping, and with the real rclone on local remotes, that a
// preview never changes the destination.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_program.hpp"
#include "rclone/preview.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::recordedArgs;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// Keeps both ends of one channel together, so that the receiver outlives the run that sends into
// it.
struct Reports {
  std::pair<PreviewSender, Receiver<PreviewReport>> channel = makeChannel<PreviewReport>();
  std::vector<PreviewReport> drain() { return channel.second.drain(); }
};

// The remote name "loc" has to match the section of the rclone.conf that the RealRclonePreview
// fixture writes. The fixed id makes the registry key "preview:job-preview", which the stop test
// looks up.
BackupRequest previewRequest(const std::string& source, const std::string& target, BackupMode mode,
                             std::optional<std::string> rclone = "rclone") {
  BackupJob job = newJob("Prévia", source, "loc", target, mode);
  job.id = "job-preview";
  return makeBackupRequest(job, AppSettings{}, std::move(rclone), {}, {});
}

// Runs the preview on the calling thread, so both reports are already in the channel when it is
// drained: first an unfinished one with the caller's serial, then the result, which is returned. A
// refused preview must send the same pair.
PreviewReport preview(const BackupRequest& request, std::uint64_t serial = 1) {
  Reports reports;
  runPreview(request, serial, reports.channel.first, [] {});
  auto all = reports.drain();
  EXPECT_EQ(all.size(), 2U);
  EXPECT_FALSE(all.front().finished);
  EXPECT_EQ(all.front().serial, serial);
  return all.back();
}

TEST(PreviewArguments, TheRunsCommandWithDryRunAdded) {
  BackupJob job = newJob("n", "/s", "gdrive", "Backups", BackupMode::Sync);
  job.bandwidth_limit = "10 MB/s";
  const BackupRequest request = makeBackupRequest(job, AppSettings{}, "rclone", {}, {});
  // The expected list is built from the real run's arguments, so a preview that drifts from what
  // the run would do fails here. The only difference allowed is --dry-run at the end.
  std::vector<std::string> expected = backupArguments(request, "/s");
  EXPECT_NE(std::find(expected.begin(), expected.end(), "--bwlimit=10M"), expected.end());
  expected.emplace_back("--dry-run");
  EXPECT_EQ(previewArguments(request, "/s"), expected);
  EXPECT_EQ(previewRegistryKey("job-1"), "preview:job-1");
}

TEST(PreviewParser, CountsSkippedActionsAndListsTheFirstPaths) {
  PreviewReport report;
  PreviewParser parser(report);
  // Builds one JSON log line as rclone writes it for a skipped action. Doubled braces are fmt's
  // escape for literal ones, and the ~ delimiter is needed because the text itself contains a
  // parenthesis followed by a quote, which would end a plain raw string.
  auto skipped = [](std::string_view action, std::string_view object) {
    return fmt::format(R"~({{"level":"warning","msg":"Skipped {} as --dry-run is set (size 3)","object":"{}",)~"
                       R"~("objectType":"*local.Object","size":3,"skipped":"{}","source":"operations/operations.go:2404"}})~",
                       action, object, action);
  };
  // The name carries a JSON escape, so it has to arrive in copy_paths decoded as "a/novo é.txt".
  parser.processLine(skipped("copy", "a/novo \\u00e9.txt"));
  // A carriage return left at the end of the line must not spoil the JSON.
  parser.processLine(skipped("update modification time", "b.txt") + "\r");
  parser.processLine(skipped("delete", "velho.txt"));
  parser.processLine(skipped("remove directory", "pasta"));
  // Creating a folder counts as none of the three kinds. Neither do the info line, the text that
  // is not JSON and the statistics line below; the error line changes no count either but is kept
  // for lastError, with its object in front.
  parser.processLine(skipped("make directory", "nova"));
  parser.processLine(R"({"level":"info","msg":"There was nothing to transfer"})");
  parser.processLine("Skipped copy as --dry-run is set (not JSON)");
  parser.processLine(R"({"level":"error","msg":"directory not found","object":"x"})");
  parser.processLine(R"({"level":"warning","msg":"\nTransferred: 1 / 1\n","stats":{"bytes":3}})");
  EXPECT_EQ(report.to_copy, 1U);
  EXPECT_EQ(report.to_update, 1U);
  // Two, because a removed folder counts as a deletion like a file; its path gets a trailing slash
  // to tell them apart.
  EXPECT_EQ(report.to_delete, 2U);
  EXPECT_EQ(report.copy_paths, std::vector<std::string>{"a/novo é.txt"});
  EXPECT_EQ(report.update_paths, std::vector<std::string>{"b.txt"});
  EXPECT_EQ(report.delete_paths, (std::vector<std::string>{"velho.txt", "pasta/"}));
  EXPECT_EQ(parser.lastError(), "x: directory not found");

  // The count goes on after the list is full: the 2 deletions from above plus the limit and 20
  // more give limit + 22, while delete_paths stops at the limit.
  for (std::size_t i = 0; i < kPreviewListLimit + 20; ++i) parser.processLine(skipped("delete", std::to_string(i)));
  EXPECT_EQ(report.to_delete, kPreviewListLimit + 22);
  EXPECT_EQ(report.delete_paths.size(), kPreviewListLimit);
}

TEST(RunPreview, ChecksComeFirstAndAStopEndsItAsInterrupted) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  EXPECT_EQ(preview(previewRequest((dir / "gone").string(), "x", BackupMode::Copy)).message,
            "Pasta de origem '" + (dir / "gone").string() + "' não foi encontrada no disco.");
  const PreviewReport refused = preview(previewRequest((dir / "empty").string(), "x", BackupMode::Sync));
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message.rfind("Sincronização recusada", 0), 0U) << refused.message;

  // exec puts the sleep in the shell's place under the same pid, so a signal to that pid reaches
  // the sleep itself and no shell is left waiting for it.
  const auto fake = testing::writeFakeProgram(dir.path(), "rclone", "echo started >&2\nexec sleep 30");
  Reports reports;
  // runPreview returns only when its program has ended, so it needs a thread of its own while this
  // one looks up the pid and stops it.
  std::thread worker(runPreview, previewRequest(dir.path().string(), "x", BackupMode::Copy, fake.string()), 7,
                     reports.channel.first, RepaintHandle([] {}));
  std::optional<std::uint32_t> pid;
  // Polls for up to 10 seconds (1000 times 10 ms), since the entry appears only once the worker
  // has started the program.
  for (int i = 0; i < 1000 && !pid; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid = ProcessRegistry::global().lookup(previewRegistryKey("job-preview"));
  }
  ASSERT_TRUE(pid);
  EXPECT_FALSE(ProcessRegistry::global().lookup("job-preview")) << "a preview takes the run's entry";
  // Registered is not yet started: on a loaded machine the stand-in may not
  // have written its arguments down yet.
  const auto dry_run_started = [&] {
    const auto args = recordedArgs(fake);
    return std::find(args.begin(), args.end(), "--dry-run") != args.end();
  };
  for (int i = 0; i < 1000 && !dry_run_started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(dry_run_started());
  EXPECT_TRUE(cancelJob(previewRegistryKey("job-preview")));
  // Joining first makes sure that the final report has been sent before the channel is drained.
  worker.join();
  const auto all = reports.drain();
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all.back().message, "Simulação interrompida.");
  // Signal 0 delivers nothing and only asks whether the pid exists. An ended child that nobody has
  // reaped would still answer with 0, so this also shows that the preview reaped its program.
  EXPECT_NE(::kill(static_cast<pid_t>(*pid), 0), 0);
}

// Every file's path, size, modification time and content, and every folder.
std::string treeFingerprint(const fs::path& root) {
  // Entries are sorted because a directory iterator promises no order. lstat describes a symbolic
  // link itself and not what it points to, and the nanoseconds reveal even a rewrite within the
  // same second.
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(e.path().c_str(), &info);
    std::string entry = fs::relative(e.path(), root).string() + "|" + std::to_string(info.st_mode) + "|" +
                        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    if (e.is_regular_file()) entry += "|" + readFile(e.path());
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const auto& e : entries) all += e + "\n";
  return all;
}

class RealRclonePreview : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all, so a machine without rclone
    // reports a skip and not a failure.
    if (!runCommand("rclone", {"version"}).succeeded()) GTEST_SKIP() << "rclone is not installed";
    writeFile(dir_ / "rclone.conf", "[loc]\ntype = local\n");
    env_.set("RCLONE_CONFIG", (dir_ / "rclone.conf").string());
    // Source: two new files, one changed, one the same, one with only a
    // newer modification time. Destination: those plus a file and a folder
    // the source lacks.
    source_ = dir_ / "src";
    target_ = dir_ / "dst";
    fs::create_directories(source_ / "sub");
    fs::create_directories(target_ / "sub");
    fs::create_directories(target_ / "extra-dir");
    writeFile(source_ / "new1.txt", "new one");
    writeFile(source_ / "sub" / "new2.txt", "new two");
    writeFile(source_ / "changed.txt", "changed contents");
    writeFile(target_ / "changed.txt", "old");
    writeFile(source_ / "same.txt", "same");
    writeFile(target_ / "same.txt", "same");
    // Same size and same modification time: rclone takes the file as unchanged, so it must show up
    // in none of the lists.
    fs::last_write_time(target_ / "same.txt", fs::last_write_time(source_ / "same.txt"));
    writeFile(source_ / "sub" / "touched.txt", "touched");
    writeFile(target_ / "sub" / "touched.txt", "touched");
    // The content matches and only the time is a day older at the destination, which gives an
    // update of the modification time and no copy.
    fs::last_write_time(target_ / "sub" / "touched.txt",
                        fs::last_write_time(source_ / "sub" / "touched.txt") - std::chrono::hours(24));
    writeFile(target_ / "extra.txt", "only at the destination");
    writeFile(target_ / "extra-dir" / "inner.txt", "also");
  }
  TempDir dir_;
  ScopedEnv env_;
  fs::path source_, target_;
};

TEST_F(RealRclonePreview, CopyAndSyncPreviewsLeaveTheDestinationUntouched) {
  // Taken once, before both modes, so a change made by any of the 40 previews shows against the
  // same state.
  const std::string before = treeFingerprint(target_);
  for (const BackupMode mode : {BackupMode::Copy, BackupMode::Sync}) {
    const BackupRequest request = previewRequest(source_.string(), target_.string(), mode);
    PreviewReport first;
    for (int i = 0; i < 20; ++i) {
      const PreviewReport report = preview(request, static_cast<std::uint64_t>(i + 1));
      ASSERT_TRUE(report.success) << report.message;
      ASSERT_EQ(treeFingerprint(target_), before) << "preview " << i << " changed the destination";
      // The first report serves as the reference: each later preview of the same mode must give
      // the same counts, which it could not if an earlier one had done some of the work.
      if (i == 0) first = report;
      EXPECT_EQ(report.to_copy, first.to_copy);
      EXPECT_EQ(report.to_delete, first.to_delete);
    }
    std::vector<std::string> copies = first.copy_paths;
    // rclone handles several files at a time, so the order of its log lines can vary between runs;
    // the lists are compared sorted.
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"changed.txt", "new1.txt", "sub/new2.txt"}));
    EXPECT_EQ(first.update_paths, std::vector<std::string>{"sub/touched.txt"});
    EXPECT_EQ(first.message, "Simulação concluída: nada foi alterado no destino.");
    if (mode == BackupMode::Copy) {
      EXPECT_EQ(first.to_delete, 0U);
    } else {
      std::vector<std::string> deletions = first.delete_paths;
      std::sort(deletions.begin(), deletions.end());
      // The removed folder is listed beside the file inside it, so "extra-dir" accounts for two of
      // the three entries.
      EXPECT_EQ(deletions, (std::vector<std::string>{"extra-dir/", "extra-dir/inner.txt", "extra.txt"}));
    }
  }
}

}  // namespace
}  // namespace quelmira
