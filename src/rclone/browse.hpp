#pragma once
// Browsing a job's backup: one folder at a time through `rclone lsjson`
// on a worker, the entries reaching the window in batches as rclone prints
// them (a large folder fills in; no frame waits for it), and the job's kept
// versions (the dated folders of its versions folder).
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "model/channel.hpp"
#include "model/datetime.hpp"

namespace quelmira {

struct BrowseEntry {
  std::string name;  // the entry's name inside the listed folder
  bool is_dir = false;
  std::int64_t size = -1;  // bytes; -1 when unknown (folders)
  UtcInstant modified{};
  friend bool operator==(const BrowseEntry&, const BrowseEntry&) = default;
};

// One batch of a folder listing. Batches of one listing carry the same
// serial; the last has `done` set (and `error` when rclone failed: the
// catalogue's sentence, the entries sent before it stay valid).
struct BrowseBatch {
  std::uint64_t serial = 0;
  std::vector<BrowseEntry> entries;
  bool done = false;
  std::string error;
  std::string error_detail;  // rclone's own text
};
using BrowseSender = Sender<BrowseBatch>;
using BrowseReceiver = Receiver<BrowseBatch>;

// How many entries a batch holds at most, and how long the worker lets a
// batch gather before it sends what it has.
inline constexpr std::size_t kBrowseBatchLimit = 2000;

// Lists `folder` ("remote:path/inside") on a worker thread: rclone lsjson
// without recursion. Sends batches on `out` with `serial`, asking `repaint`
// after each. cancelJob(browseRegistryKey(serial)) stops it.
void startFolderListing(std::string rclone_path, std::string folder, std::uint64_t serial, BrowseSender out,
                        RepaintHandle repaint);
std::string browseRegistryKey(std::uint64_t serial);

// Entries in the order the restore panel shows them: folders first, then files,
// each by name (case-insensitive, then bytewise).
void sortForBrowsing(std::vector<BrowseEntry>& entries);
// A listed folder's entries as the restore panel keeps them: a folder of 100,000
// entries grows block by block, never moved whole to a bigger place (on
// some machines touching that much fresh memory at once stalls a frame).
using BrowseEntries = std::deque<BrowseEntry>;
// Merges a batch into entries already sorted, keeping the order.
void mergeIntoSorted(std::vector<BrowseEntry>& sorted, std::vector<BrowseEntry> batch);
void mergeIntoSorted(BrowseEntries& sorted, std::vector<BrowseEntry> batch);

// One kept version of a job: a dated folder of its versions folder.
struct KeptVersion {
  std::string stamp;  // the folder's name, as `restore --version` takes it
  UtcInstant taken{};
  std::uint64_t files = 0;  // what it holds (when counted)
  std::uint64_t bytes = 0;
  bool counted = false;
  friend bool operator==(const KeptVersion&, const KeptVersion&) = default;
};

// The kept versions of the job whose versions folder is `versions_root`
// (see versionsRoot), oldest first, counted (rclone lsjson -R --files-only
// over the versions folder). Blocking: call it on a worker. An absent
// versions folder is no versions, not an error; `error` is set (the
// catalogue's sentence) when rclone failed.
std::vector<KeptVersion> listKeptVersions(const std::string& rclone_path, const std::string& versions_root,
                                          std::string* error = nullptr);

struct KeptVersionsReport {
  std::uint64_t serial = 0;
  std::vector<KeptVersion> versions;
  std::string error;
};
using KeptVersionsSender = Sender<KeptVersionsReport>;
// listKeptVersions on a worker thread, its answer on `out`.
void startKeptVersionsListing(std::string rclone_path, std::string versions_root, std::uint64_t serial,
                              KeptVersionsSender out, RepaintHandle repaint);

}  // namespace quelmira
