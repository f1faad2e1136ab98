// Browsing a backup with the real rclone: folder listings in batches on a
// worker (local remote, and one over `rclone serve sftp`), the order the
// restore panel shows, and a job's kept versions.
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "model/worker_threads.hpp"
#include "rclone/browse.hpp"
#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone_servers.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Writes a file, making its folders first.
void writeFileMakingFolders(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  testing::writeFile(path, content);
}

using namespace std::chrono_literals;

// Every batch of one listing, gathered until its last.
struct Listing {
  // In arrival order. The wait loop stops at the first batch marked done, so that one is expected
  // at the back.
  std::vector<BrowseBatch> batches;
  int repaints = 0;

  // Needs at least one batch, since back() on an empty vector is undefined; the wait loop checks
  // empty() before calling it.
  const BrowseBatch& last() const { return batches.back(); }
  std::vector<BrowseEntry> entries() const {
    std::vector<BrowseEntry> all;
    for (const BrowseBatch& batch : batches) all.insert(all.end(), batch.entries.begin(), batch.entries.end());
    return all;
  }
};

// Starts a listing and waits (up to `limit`) for its batch marked done;
// `while_running` runs once the first batch or 200 ms have passed.
Listing listFolder(const std::string& folder, std::uint64_t serial, const std::function<void()>& while_running = {},
                   std::chrono::seconds limit = 30s) {
  auto [sender, receiver] = makeChannel<BrowseBatch>();
  // Atomic because the worker's callback increments it while this thread polls.
  std::atomic<int> repaints = 0;
  startFolderListing("rclone", folder, serial, sender, [&repaints] { ++repaints; });
  Listing listing;
  const auto start = std::chrono::steady_clock::now();
  // Starts as true when no callback is given, so the loop never calls an empty std::function,
  // which would throw.
  bool nudged = !while_running;
  while (listing.batches.empty() || !listing.last().done) {
    for (BrowseBatch& batch : receiver.drain()) listing.batches.push_back(std::move(batch));
    // Runs at most once, and it is the clock that triggers it. A listing whose last batch is
    // drained within 200 ms leaves the loop without the call.
    if (!nudged && std::chrono::steady_clock::now() - start > 200ms) {
      nudged = true;
      while_running();
    }
    // A listing that hangs becomes a test failure here instead of blocking the whole test program.
    if (std::chrono::steady_clock::now() - start > limit) {
      ADD_FAILURE() << "the listing of " << folder << " did not end";
      return listing;
    }
    std::this_thread::sleep_for(2ms);
  }
  // Whatever the worker did after its last post is over once it has ended.
  while (liveWorkerThreads() > 0 && std::chrono::steady_clock::now() - start < limit) std::this_thread::sleep_for(1ms);
  // Read after the wait above, so that a repaint requested after the final batch was posted is
  // counted too.
  listing.repaints = repaints;
  // Each batch must carry the serial given at the start, which is what ties it to this listing and
  // not to another.
  for (const BrowseBatch& batch : listing.batches) EXPECT_EQ(batch.serial, serial);
  return listing;
}

// Size -1 is what a listing reports for a folder, so hand-made entries match real ones.
BrowseEntry dir(std::string name) { return {std::move(name), true, -1, {}}; }
BrowseEntry file(std::string name, std::int64_t size = 0) { return {std::move(name), false, size, {}}; }

std::vector<std::string> names(const std::vector<BrowseEntry>& entries) {
  std::vector<std::string> out;
  for (const BrowseEntry& entry : entries) out.push_back(entry.name);
  return out;
}

// Gives each test its own temporary folder and an rclone configuration whose single remote, "loc",
// is the local disk. Tests create files under dir_ and then reach them through rclone with
// remote().
class Browse : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests can take a working
    // rclone for granted.
    if (!runCommand("rclone", {"version"}).succeeded()) GTEST_SKIP() << "rclone is not installed";
    writeFileMakingFolders(dir_ / "rclone.conf", "[loc]\ntype = local\n");
    // Points rclone at the file just written, so that remotes configured on the machine play no
    // part.
    env_.set("RCLONE_CONFIG", (dir_ / "rclone.conf").string());
  }
  std::string remote(const std::string& name) const { return "loc:" + (dir_ / name).string(); }

  // Declared before env_ and so destroyed after it: the variable's guard goes before the folder
  // its path lies in.
  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(Browse, FolderListsItsFoldersFirstWithSizesAndDates) {
  const fs::path root = dir_ / "destino";
  fs::create_directories(root / "fotos" / "2025");
  fs::create_directories(root / "Documentos");
  writeFileMakingFolders(root / "b.txt", "12345");
  writeFileMakingFolders(root / "fotos" / "não listado.jpg", "x");
  writeFileMakingFolders(root / "Ábaco.txt", std::string(1000, 'a'));
  // utimes takes the access time, then the modification time, each as seconds and microseconds.
  // The second pair is 1700000000 s plus 250000 µs, the 250 ms expected below.
  const timeval when[2] = {{1700000000, 0}, {1700000000, 250000}};
  ASSERT_EQ(::utimes((root / "b.txt").c_str(), when), 0);

  const Listing listing = listFolder(remote("destino"), 7);
  ASSERT_TRUE(listing.last().error.empty()) << listing.last().error << " / " << listing.last().error_detail;
  std::vector<BrowseEntry> entries = listing.entries();
  sortForBrowsing(entries);
  // "Ábaco.txt" comes before "b.txt" because its accent is ignored; in byte order it would come
  // last. The photo inside "fotos" is absent, as a listing covers one level only.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"Documentos", "fotos", "Ábaco.txt", "b.txt"}));
  EXPECT_TRUE(entries[0].is_dir);
  EXPECT_EQ(entries[0].size, -1);
  EXPECT_EQ(entries[2].size, 1000);
  EXPECT_EQ(entries[3].size, 5);
  EXPECT_EQ(entries[3].modified, UtcInstant{1700000000s + 250ms});
  // This file was written just now and b.txt is dated 2023, so a gap of over 365 days shows that
  // each entry has its own time.
  EXPECT_GT(entries[2].modified, entries[3].modified + std::chrono::hours(24 * 365));
  EXPECT_GE(listing.repaints, 1);
}

TEST_F(Browse, NamesArriveAsTheyAre) {
  const std::vector<std::string> odd{"com espaço", "aspas \"duplas\" e 'simples'", "ação ünïcødé 日本 🎉",
                                     "glob *?[a-z]{x,y}", "barra\\invertida", "-começa com hífen", "  espaços  "};
  // Each file contains its own name, so its size must equal the name's length in bytes: "com
  // espaço" has 10 characters but 11 bytes. The size check below thus ties every entry to its
  // name.
  for (const std::string& name : odd) writeFileMakingFolders(dir_ / "estranhos" / name, name);
  const Listing listing = listFolder(remote("estranhos"), 1);
  ASSERT_TRUE(listing.last().error.empty()) << listing.last().error_detail;
  std::vector<BrowseEntry> entries = listing.entries();
  for (const BrowseEntry& entry : entries) EXPECT_EQ(entry.size, static_cast<std::int64_t>(entry.name.size()));
  std::vector<std::string> got = names(entries);
  std::vector<std::string> want = odd;
  // Both sides are sorted because arrival order is not what is tested here.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(Browse, LargeFolderArrivesInSeveralBatchesEachEntryOnce) {
  const fs::path root = dir_ / "grande";
  fs::create_directories(root);
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) writeFileMakingFolders(root / ("arquivo-" + std::to_string(i)), "");
  const Listing listing = listFolder(remote("grande"), 3);
  ASSERT_TRUE(listing.last().error.empty()) << listing.last().error_detail;
  EXPECT_GT(listing.batches.size(), 1U);
  // The limit holds for each batch, the last one included.
  for (const BrowseBatch& batch : listing.batches) EXPECT_LE(batch.entries.size(), kBrowseBatchLimit);
  // Repaints are paced, not one per batch of lines read.
  EXPECT_LE(listing.repaints, static_cast<int>(listing.batches.size()));
  std::vector<std::string> got = names(listing.entries());
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  std::sort(got.begin(), got.end());
  // Equal names are neighbours once sorted. Finding no such pair, together with the exact count of
  // 20000, rules out both repeated and lost entries.
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
}

TEST_F(Browse, MissingFolderEndsWithItsSentence) {
  const Listing listing = listFolder(remote("nao-existe"), 4);
  // A failure comes as one batch that is both the first and the last: marked done, without
  // entries, carrying the error.
  ASSERT_EQ(listing.batches.size(), 1U);
  EXPECT_TRUE(listing.last().entries.empty());
  EXPECT_EQ(listing.last().error,
            "Esta pasta não existe no destino: o backup ainda não foi feito ou ela foi removida.");
  // The user's sentence goes in error, while rclone's own wording is kept apart in error_detail.
  EXPECT_NE(listing.last().error_detail.find("directory not found"), std::string::npos)
      << listing.last().error_detail;
}

TEST(BrowseOrder, FoldersFirstThenNamesIgnoringCaseAndAccents) {
  std::vector<BrowseEntry> entries{file("b"), dir("zeta"), file("B"), file("ação"), file("acaso"), file("a"),
                                   dir("Alfa"), file("Élan"),
                                   file("elan"), file("éclair"), file("_x"), file("Ab"), dir("alfa")};
  sortForBrowsing(entries);
  // Folded names decide first: "ação" counts as "acao" and precedes "acaso", since o comes before
  // s. Names equal after folding fall back to a fixed order, whatever the input order: "b" was
  // given before "B" and "Élan" before "elan", yet both pairs come out reversed.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"Alfa", "alfa", "zeta", "_x", "a", "Ab", "ação", "acaso", "B", "b", "éclair",
                                                      "elan", "Élan"}));
}

TEST(BrowseOrder, MergingBatchesGivesTheSameOrderAsSortingAll) {
  std::vector<BrowseEntry> all;
  for (int i = 0; i < 300; ++i) {
    // 7919 shares no factor with 300, so the numbers 0 to 299 each occur once, in scattered order:
    // 0, 119, 238, 57 and so on.
    const std::string name = std::string(i % 3 == 0 ? "Nome-" : "nome-") + std::to_string((i * 7919) % 300);
    all.push_back(i % 5 == 0 ? dir(name) : file(name, i));
  }
  std::vector<BrowseEntry> merged;
  // Batches start at 0, 64, 128, 192 and 256; min() cuts the last one to 44 entries.
  for (std::size_t start = 0; start < all.size(); start += 64) {
    const auto end = all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), start + 64));
    // The batch is handed over unsorted; only the list it is merged into is already in order.
    mergeIntoSorted(merged, std::vector<BrowseEntry>(all.begin() + static_cast<std::ptrdiff_t>(start), end));
  }
  sortForBrowsing(all);
  // Compares whole entries, so a size or folder flag attached to the wrong name fails too.
  EXPECT_EQ(merged, all);
}

TEST_F(Browse, KeptVersionsOldestFirstWithTheirCounts) {
  const fs::path root = dir_ / "quelmira-versoes" / "destino";
  // Stamps use dashes in the time as well, so 06-44-00Z is 06:44:00 UTC. The newer version is
  // created first, so creation order cannot pass for date order.
  writeFileMakingFolders(root / "2026-12-16T06-44-00Z" / "a.txt", "1234");
  writeFileMakingFolders(root / "2026-12-16T06-44-00Z" / "sub" / "b.txt", "123456");
  writeFileMakingFolders(root / "2025-01-02T03-04-05Z" / "c.txt", "1");
  writeFileMakingFolders(root / "não é data" / "d.txt", "ignorado");
  writeFileMakingFolders(root / "solto.txt", "ignorado");
  fs::create_directories(root / "2026-12-17T00-00-00Z");  // nothing kept in it

  std::string error;
  const std::vector<KeptVersion> versions = listKeptVersions("rclone", remote("quelmira-versoes/destino"), &error);
  EXPECT_TRUE(error.empty()) << error;
  // Two, not five: the folder whose name is no date, the loose file and the empty dated folder are
  // all left out.
  ASSERT_EQ(versions.size(), 2U);
  EXPECT_EQ(versions[0].stamp, "2025-01-02T03-04-05Z");
  EXPECT_EQ(versions[0].files, 1U);
  EXPECT_EQ(versions[0].bytes, 1U);
  EXPECT_EQ(versions[1].stamp, "2026-12-16T06-44-00Z");
  EXPECT_EQ(versions[1].files, 2U);
  // Counts go into subfolders: 4 bytes of a.txt and 6 of sub/b.txt.
  EXPECT_EQ(versions[1].bytes, 10U);
  EXPECT_TRUE(versions[1].counted);
  EXPECT_LT(versions[0].taken, versions[1].taken);
  EXPECT_EQ(versions[1].taken, std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 6h + 44min);
}

// A missing versions folder is the normal state of a job that has kept nothing, so it must give an
// empty list and no error, unlike a missing folder in a listing.
TEST_F(Browse, NoVersionsFolderIsNoVersionsAndNoError) {
  auto [sender, receiver] = makeChannel<KeptVersionsReport>();
  startKeptVersionsListing("rclone", remote("quelmira-versoes/nunca"), 9, sender, [] {});
  std::optional<KeptVersionsReport> report;
  // Polls up to 3000 times with 5 ms pauses, so it waits at least 15 seconds before giving up.
  for (int i = 0; i < 3000 && !report; ++i) {
    report = receiver.tryReceive();
    if (!report) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(report);
  EXPECT_EQ(report->serial, 9U);
  EXPECT_TRUE(report->versions.empty());
  EXPECT_TRUE(report->error.empty()) << report->error;

  std::string error;
  // This remote is not in the configuration. That is a real failure and must not pass for "no
  // versions", although the list is empty in both cases.
  EXPECT_TRUE(listKeptVersions("rclone", "semremoto:quelmira-versoes/x", &error).empty());
  EXPECT_FALSE(error.empty());
}

// Over a network remote, and a listing stopped while the server answers
// nothing: it still ends with its last batch, no error.
TEST(BrowseSftp, ListsOverSftpAndAStoppedListingEndsDone) {
  if (!runCommand("rclone", {"version"}).succeeded()) GTEST_SKIP() << "rclone is not installed";
  testing::RcloneServer server(testing::RcloneServer::Protocol::Sftp, "sftp_test");
  ScopedEnv env;
  env.set("RCLONE_CONFIG", server.configPath().string());
  writeFileMakingFolders(server.servedDir() / "dest" / "pasta" / "x.txt", "x");
  writeFileMakingFolders(server.servedDir() / "dest" / "y.txt", "yy");

  Listing listing = listFolder(server.remote("dest"), 11);
  ASSERT_TRUE(listing.last().error.empty()) << listing.last().error << " / " << listing.last().error_detail;
  std::vector<BrowseEntry> entries = listing.entries();
  sortForBrowsing(entries);
  ASSERT_EQ(names(entries), (std::vector<std::string>{"pasta", "y.txt"}));
  EXPECT_TRUE(entries[0].is_dir);
  EXPECT_EQ(entries[1].size, 2);

  // With the server silent the listing cannot finish by itself, so the cancel below is what ends
  // it.
  server.pause();
  // The registry key is built from the listing's serial, 12, and cancelJob must report true. The
  // 20 s limit bounds how long the stopped listing may take to end.
  listing = listFolder(server.remote("dest"), 12, [] { EXPECT_TRUE(cancelJob(browseRegistryKey(12))); }, 20s);
  server.resume();
  // Must be an ASSERT: the checks after it call last(), which needs a batch.
  ASSERT_FALSE(listing.batches.empty());
  EXPECT_TRUE(listing.last().done);
  EXPECT_TRUE(listing.last().error.empty()) << listing.last().error;
  EXPECT_TRUE(listing.entries().empty());
}

}  // namespace
}  // namespace quelmira
