#include "rclone/browse.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "model/worker_threads.hpp"
#include "rclone/child_process.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone/json_scan.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/text_lines.hpp"
#include "rclone/versions.hpp"

namespace quelmira {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_view_literals;

// How long the entries read from rclone gather before they are sent: at
// most twenty posts (and repaints) a second, however fast rclone prints.
constexpr std::chrono::milliseconds kBrowsePostInterval{50};

// rclone's exit code for a folder that does not exist.
constexpr int kExitDirectoryNotFound = 3;

constexpr std::string_view kMissingFolderSentence =
    "Esta pasta não existe no destino: o backup ainda não foi feito ou ela foi removida.";

// One object of `rclone lsjson` output.
struct ListedObject {
  std::string path;  // filled only when asked for
  BrowseEntry entry;
};

// Reads one line of lsjson's output: an object, with the "," that follows
// it; false for the "[" and "]" lines and anything that is not an object.
bool parseListingLine(std::string_view line, ListedObject& out, bool want_path) {
  line = trimBlank(line);
  if (!line.empty() && line.back() == ',') line.remove_suffix(1);
  if (line.empty() || line.front() != '{') return false;
  out.path.clear();
  out.entry = BrowseEntry{};
  BrowseEntry& entry = out.entry;
  bool named = false;
  const bool valid = scanObjectMembers(line, [&](std::string_view key, std::string_view raw) {
    const char first = raw.front();
    if (key == "Name" && first == '"') {
      entry.name.clear();
      appendJsonString(raw, entry.name);
      named = true;
    } else if (key == "Path" && first == '"' && want_path) {
      out.path.clear();
      appendJsonString(raw, out.path);
    } else if (key == "Size" && (first == '-' || (first >= '0' && first <= '9'))) {
      std::int64_t size = -1;
      if (std::from_chars(raw.data(), raw.data() + raw.size(), size).ec == std::errc{}) entry.size = size;
    } else if (key == "IsDir") {
      entry.is_dir = raw == "true";
    } else if (key == "ModTime" && first == '"') {
      if (auto when = parseRfc3339(decodeJsonString(raw))) entry.modified = when->instant;
    }
  });
  if (!valid || !named || !isValidUtf8Text(entry.name)) return false;
  if (entry.is_dir) entry.size = -1;
  return true;
}

// How a listing's rclone ended.
struct ListingEnd {
  std::string start_error;  // set when rclone never ran
  ExitStatus status;
  bool cancelled = false;
  std::string last_error_line;  // rclone's last line on standard error, without its date
};

// Starts rclone with `args`, registered under `key` so that cancelJob(key)
// stops it, and hands every line of its standard output to `on_line` as it
// comes. `after_read` runs after every wake-up and returns how long the
// next wait may last (milliseconds; -1 for no limit).
ListingEnd runListing(const std::string& program, const std::vector<std::string>& args, const std::string& key,
                      const std::function<void(std::string_view)>& on_line, const std::function<int()>& after_read) {
  ListingEnd end;
  auto started = startRclone(program, args, StdioMode::Pipe, StdioMode::Pipe);
  if (auto* error = std::get_if<std::string>(&started)) {
    end.start_error = fmt::format("Falha ao iniciar processo rclone: {}", *error);
    return end;
  }
  const ChildProcess child = std::get<ChildProcess>(started);
  const auto pid = static_cast<std::uint32_t>(child.pid);
  ProcessRegistry& registry = ProcessRegistry::global();
  registry.registerProcess(key, pid);
  ::fcntl(child.stdout_fd, F_SETPIPE_SZ, 1 << 20);

  LineSplitter out_lines;
  LineSplitter err_lines;
  const auto on_error_line = [&](std::string_view line) {
    line = trimBlank(withoutLogDate(line));
    if (!line.empty()) end.last_error_line.assign(line);
  };
  std::array<pollfd, 2> fds{{{child.stdout_fd, POLLIN, 0}, {child.stderr_fd, POLLIN, 0}}};
  char buffer[65536];
  int timeout = -1;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        if (i == 0) out_lines.finish(on_line);
        else err_lines.finish(on_error_line);
        fds[i].fd = -1;  // poll ignores negative descriptors
        continue;
      }
      const std::string_view chunk(buffer, static_cast<std::size_t>(n));
      if (i == 0) out_lines.push(chunk, on_line);
      else err_lines.push(chunk, on_error_line);
    }
    timeout = after_read();
  }
  ::close(child.stdout_fd);
  ::close(child.stderr_fd);

  auto ended = waitChildEnded(child.pid);
  // An entry that no longer names this child was taken out by a cancel.
  end.cancelled = registry.lookup(key) != pid;
  registry.releaseProcess(key, pid);
  reapChild(child.pid);
  if (auto* status = std::get_if<ExitStatus>(&ended)) {
    end.status = *status;
  } else {
    end.status.code = -1;
  }
  return end;
}

bool folderMissing(const ListingEnd& end) {
  return (end.status.code && *end.status.code == kExitDirectoryNotFound) ||
         classifyRcloneError(end.last_error_line) == ErrorCause::PathNotFound;
}

// The catalogue's sentence for a listing that failed; empty when it did not.
std::string listingError(const ListingEnd& end, std::string_view location) {
  if (!end.start_error.empty()) return end.start_error;
  if (end.cancelled || end.status.success()) return {};
  if (folderMissing(end)) return std::string(kMissingFolderSentence);
  return explainRcloneError(end.last_error_line, location.substr(0, location.find(':')));
}

void listFolder(const std::string& rclone_path, const std::string& folder, std::uint64_t serial,
                const BrowseSender& out, const RepaintHandle& repaint) {
  std::vector<BrowseBatch> ready;
  BrowseBatch pending{serial, {}, false, {}, {}};
  // The first entries go at once; later ones at most every interval.
  Clock::time_point last_post = Clock::now() - kBrowsePostInterval;
  const auto post = [&] {
    if (!pending.entries.empty() || pending.done) ready.push_back(std::exchange(pending, BrowseBatch{serial, {}, false, {}, {}}));
    if (ready.empty()) return;
    for (BrowseBatch& batch : ready) out.send(std::move(batch));
    ready.clear();
    if (repaint) repaint();
    last_post = Clock::now();
  };

  ListedObject object;
  const auto on_line = [&](std::string_view line) {
    if (!parseListingLine(line, object, false)) return;
    pending.entries.push_back(std::move(object.entry));
    if (pending.entries.size() >= kBrowseBatchLimit) ready.push_back(std::exchange(pending, BrowseBatch{serial, {}, false, {}, {}}));
  };
  const auto after_read = [&]() -> int {
    if (pending.entries.empty() && ready.empty()) return -1;
    const auto due = last_post + kBrowsePostInterval;
    const auto now = Clock::now();
    if (now >= due) {
      post();
      return -1;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
  };
  const std::vector<std::string> args{"lsjson", "--no-mimetype", folder};
  const ListingEnd end = runListing(rclone_path, args, browseRegistryKey(serial), on_line, after_read);

  pending.done = true;
  pending.error = listingError(end, folder);
  if (!pending.error.empty()) pending.error_detail = end.last_error_line;
  post();
}

// A key of the process registry for a listing nobody stops by name (the
// end of the program still stops it with the others).
std::string keptVersionsRegistryKey() {
  static std::atomic<std::uint64_t> next{0};
  return fmt::format("kept-versions:{}", ++next);
}

// The letters of Latin-1 (the second byte after 0xC3, from U+00C0 on)
// as the plain small letter they are read as when sorting; 0 for the
// others (×, ÷, ß, Æ, Ð, Ø, Þ).
constexpr std::string_view kLatinBase = "aaaaaa\0ceeeeiiii\0nooooo\0\0uuuuy\0\0aaaaaa\0ceeeeiiii\0nooooo\0\0uuuuy\0y"sv;

// The next character of `name` from `at` as sorting reads it: ASCII
// letters small, accented Latin letters as their plain letter; other bytes
// as they are (after every ASCII character).
unsigned foldedAt(const std::string& name, std::size_t& at) {
  const auto c = static_cast<unsigned char>(name[at]);
  if (c == 0xC3 && at + 1 < name.size()) {
    const auto next = static_cast<unsigned char>(name[at + 1]);
    if (next >= 0x80 && next < 0x80 + kLatinBase.size() && kLatinBase[next - 0x80] != '\0') {
      at += 2;
      return static_cast<unsigned char>(kLatinBase[next - 0x80]);
    }
  }
  ++at;
  return (c >= 'A' && c <= 'Z') ? c + 32U : c;
}

// Names ignoring case and accents, then bytewise.
bool nameLess(const std::string& x, const std::string& y) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < x.size() && j < y.size()) {
    const unsigned a = foldedAt(x, i);
    const unsigned b = foldedAt(y, j);
    if (a != b) return a < b;
  }
  if ((i < x.size()) != (j < y.size())) return j < y.size();
  return x < y;
}

bool browsingLess(const BrowseEntry& a, const BrowseEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  return nameLess(a.name, b.name);
}

}  // namespace

std::string browseRegistryKey(std::uint64_t serial) { return fmt::format("browse:{}", serial); }

void startFolderListing(std::string rclone_path, std::string folder, std::uint64_t serial, BrowseSender out,
                        RepaintHandle repaint) {
  startWorkerThread(
      [rclone_path = std::move(rclone_path), folder = std::move(folder), serial, out = std::move(out),
       repaint = std::move(repaint)] { listFolder(rclone_path, folder, serial, out, repaint); },
      "browse");
}

void sortForBrowsing(std::vector<BrowseEntry>& entries) { std::sort(entries.begin(), entries.end(), browsingLess); }

namespace {

template <typename Entries>
void mergeBatch(Entries& sorted, std::vector<BrowseEntry> batch) {
  sortForBrowsing(batch);
  const auto first_file = [](auto& v, std::size_t from) {
    return static_cast<std::size_t>(
        std::find_if(v.begin() + static_cast<std::ptrdiff_t>(from), v.end(), [](const BrowseEntry& e) { return !e.is_dir; }) -
        v.begin());
  };
  const std::size_t dirs = first_file(sorted, 0);
  const std::size_t batch_dirs = first_file(batch, 0);
  // Folders and files merged each in their own part, from the first place
  // the batch's first entry goes: rclone prints names in byte order, close
  // to this one, so most of a large folder is never looked at again.
  const auto mergeRun = [&](std::size_t begin, std::size_t end, std::size_t from, std::size_t to) {
    if (from == to) return;
    const auto base = sorted.begin();
    const std::size_t start = static_cast<std::size_t>(
        std::upper_bound(base + static_cast<std::ptrdiff_t>(begin), base + static_cast<std::ptrdiff_t>(end),
                         batch[from], browsingLess) -
        base);
    sorted.insert(base + static_cast<std::ptrdiff_t>(end), std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(from)),
                  std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(to)));
    const auto again = sorted.begin();
    std::inplace_merge(again + static_cast<std::ptrdiff_t>(start), again + static_cast<std::ptrdiff_t>(end),
                       again + static_cast<std::ptrdiff_t>(end + (to - from)), browsingLess);
  };
  mergeRun(dirs, sorted.size(), batch_dirs, batch.size());
  mergeRun(0, dirs, 0, batch_dirs);
}

}  // namespace

void mergeIntoSorted(std::vector<BrowseEntry>& sorted, std::vector<BrowseEntry> batch) {
  mergeBatch(sorted, std::move(batch));
}

void mergeIntoSorted(BrowseEntries& sorted, std::vector<BrowseEntry> batch) { mergeBatch(sorted, std::move(batch)); }

std::vector<KeptVersion> listKeptVersions(const std::string& rclone_path, const std::string& versions_root,
                                          std::string* error) {
  std::map<std::string, KeptVersion, std::less<>> found;  // by stamp, which sorts as its instant
  ListedObject object;
  const auto on_line = [&](std::string_view line) {
    if (!parseListingLine(line, object, true)) return;
    const auto slash = object.path.find('/');
    if (slash == std::string::npos) return;  // a file lying in the versions folder itself
    const std::string_view top = std::string_view(object.path).substr(0, slash);
    auto at = found.find(top);
    if (at == found.end()) {
      const auto taken = parseVersionStamp(top);
      if (!taken) return;
      at = found.emplace(std::string(top), KeptVersion{std::string(top), *taken, 0, 0, true}).first;
    }
    ++at->second.files;
    at->second.bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(object.entry.size, 0));
  };
  const std::vector<std::string> args{"lsjson", "-R", "--files-only", "--no-mimetype", "--no-modtime",
                                      versions_root};
  const ListingEnd end = runListing(rclone_path, args, keptVersionsRegistryKey(), on_line, [] { return -1; });

  std::vector<KeptVersion> versions;
  if (!end.start_error.empty() || (!end.status.success() && !end.cancelled)) {
    if (end.start_error.empty() && folderMissing(end)) return versions;
    if (error) *error = listingError(end, versions_root);
    return versions;
  }
  versions.reserve(found.size());
  for (auto& [stamp, version] : found) versions.push_back(std::move(version));
  std::stable_sort(versions.begin(), versions.end(),
                   [](const KeptVersion& a, const KeptVersion& b) { return a.taken < b.taken; });
  return versions;
}

void startKeptVersionsListing(std::string rclone_path, std::string versions_root, std::uint64_t serial,
                              KeptVersionsSender out, RepaintHandle repaint) {
  startWorkerThread(
      [rclone_path = std::move(rclone_path), versions_root = std::move(versions_root), serial, out = std::move(out),
       repaint = std::move(repaint)] {
        KeptVersionsReport report;
        report.serial = serial;
        report.versions = listKeptVersions(rclone_path, versions_root, &report.error);
        out.post(std::move(report), repaint);
      },
      "versions");
}

}  // namespace quelmira
