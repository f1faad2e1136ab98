/*
 * Unpacks a zip or gzip-compressed tar package into a folder, and separately finds the application
 * and rclone binaries in a folder tree. extractArchive picks the format from the file name and
 * hands over to unpack, which reads entries with libarchive and gives each to one Unpacker in
 * stored order. The Unpacker checks an entry and writes it relative to open folder descriptors,
 * counting entries and bytes across the whole archive. Symbolic links are resolved only after the
 * last entry, since a link may be stored before its target. A failure stops the extraction and
 * leaves what was already written in place.
 */
#include "updater/archive.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "model/system_error.hpp"
#include "model/utf8.hpp"
#include "updater/text.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

// Both names are compared with the whole file name, ignoring ASCII case: "Rclone" matches,
// "rclone.exe" does not.
constexpr const char* kApplicationName = "quelmira-backup";
constexpr const char* kRcloneName = "rclone";

// Message templates for one format. Each holds a single {} filled in at run time, which is why the
// callers wrap them in fmt::runtime.
struct ArchiveKind {
  const char* open_message;     // the file cannot be opened
  const char* invalid_message;  // the file is not an archive of this kind
  const char* extract_message;  // an entry cannot be unpacked
};
constexpr ArchiveKind kZip{"Falha ao abrir zip: {}", "Arquivo zip inválido: {}", "Falha ao descompactar zip: {}"};
constexpr ArchiveKind kTarGz{"Falha ao abrir tar.gz: {}", "Falha ao descompactar tar.gz: {}",
                             "Falha ao descompactar tar.gz: {}"};

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// libarchive gives null when it has recorded no error text, and a std::string must not be built
// from null.
std::string archiveError(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "erro desconhecido";
}

// Whether a relative path, taken from inside `base_depth` folders below the
// destination, stays inside it. Absolute paths never do.
bool staysInside(std::string_view path, int base_depth) {
  if (path.empty() || path.front() == '/') return false;
  // The depth is tested at each "..", not only at the end. With base_depth 1, "../lib/x" goes 0,
  // 1, 2 and passes, while "../../a/b" reaches -1 and is refused although it would climb back to
  // 1. Only the text is judged; links met on the way are not resolved here.
  int depth = base_depth;
  for (const auto& part : fs::path(path)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The exchange empties the source before reset() runs, so one owner remains, and moving an
  // object onto itself keeps its descriptor.
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes what is held before taking `fd`, so the descriptor already held must not be passed in.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor; the error number when closing failed, else 0.
  int close() {
    // The number is forgotten before the result is known: even after a failed close the destructor
    // must not close it again, as it may by then belong to another file.
    int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

using Components = std::vector<std::string>;

// The components of a stored path ("." and empty ones dropped); nothing
// for an absolute path or one holding "..".
std::optional<Components> componentsOf(std::string_view path) {
  // An empty path is refused, while "./" gives an empty list, which add() can accept as the
  // destination itself.
  if (path.empty() || path.front() == '/') return std::nullopt;
  Components parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    // Without a slash the rest of the path was the last part, so everything is consumed. "./a//b/"
    // yields "a" and "b".
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return parts;
}

std::string outsideText(std::string_view name) {
  return fmt::format("entrada fora da pasta de destino recusada: {}", name);
}

// Compares whole components, so /tmp/pkg2 is not inside /tmp/pkg; the root counts as inside
// itself. Both paths must be canonical, because links and ".." are not resolved here.
bool isInside(const fs::path& path, const fs::path& root) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

// Writes the entries of one archive below a destination folder through
// descriptors: every folder is opened without following links, every file
// is created afresh, and the sizes written are counted against the limits.
class Unpacker {
 public:
  // The reader and the limits are only referred to and must outlive this object; the root
  // descriptor is taken over.
  Unpacker(archive* reader, Fd root, const UnpackLimits& limits)
      : reader_(reader), root_(std::move(root)), limits_(limits) {}

  // Unpacks one entry; an error text when it must fail the extraction.
  std::optional<std::string> add(archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw != nullptr ? raw : "";
    // Counted before any other check, so an entry for the destination itself counts too. With a
    // limit of 10 the eleventh entry fails.
    if (++entries_ > limits_.max_entries) return fmt::format("o pacote tem mais de {} entradas", limits_.max_entries);
    auto parts = componentsOf(name);
    if (!parts) return outsideText(name);
    const char* hardlink = archive_entry_hardlink(entry);
    auto type = archive_entry_filetype(entry);
    // A hard link is recognised by its target name, so its file type is not consulted.
    if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return fmt::format("tipo de entrada não permitido (apenas arquivos, pastas e ligações): {}", name);
    if (parts->empty()) {
      if (type == AE_IFDIR && !hardlink) return std::nullopt;  // the destination itself, "./"
      return outsideText(name);
    }
    // The last component counts as a level: with max_depth 3, "a/b/c" passes and "a/b/c/d" does
    // not.
    if (parts->size() > static_cast<std::size_t>(limits_.max_depth))
      return fmt::format("entrada com mais de {} níveis de pastas: {}", limits_.max_depth, name);

    std::string error;
    // The number still belongs to the cache: it must not be closed here and holds only until the
    // next parentOf() call.
    int parent = parentOf(*parts, error);
    if (parent < 0) return fmt::format("{}: {}", name, error);
    const std::string& leaf = parts->back();
    if (hardlink) return addHardlink(parent, leaf, hardlink, name);
    if (type == AE_IFDIR) return addFolder(parent, leaf, entry, name);
    if (type == AE_IFLNK) return addSymlink(parent, leaf, parts->size(), entry, name);
    return addFile(parent, leaf, entry, name);
  }

 private:
  // Opens the first `count` components as folders below the destination,
  // never following a link; missing ones are made when `create` is set.
  Fd openFolders(const Components& parts, std::size_t count, bool create, std::string& error) const {
    // Works on a duplicate, because each step closes the folder it came from and root_ must stay
    // open for later entries.
    Fd current(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; current && i < count; ++i) {
      const char* part = parts[i].c_str();
      // O_NOFOLLOW guards only the last component of a path, hence the descent one component at a
      // time.
      int next = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0 && errno == ENOENT && create) {
        if (::mkdirat(current.get(), part, 0700) != 0 && errno != EEXIST) {
          error = systemErrorText(errno);
          return Fd();
        }
        next = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Sets the mode regardless of the umask. If the folder has its own entry later,
        // addFolder() gives it the stored mode.
        if (next >= 0) ::fchmod(next, 0755);
      }
      if (next < 0) {
        error = errno == ELOOP || errno == ENOTDIR ? "caminho passa por uma ligação simbólica ou por um arquivo"
                                                   : systemErrorText(errno);
        return Fd();
      }
      current.reset(next);
    }
    // Only a failed duplication of root_ leaves `current` empty here; failures inside the loop
    // have already returned.
    if (!current && error.empty()) error = systemErrorText(errno);
    return current;
  }

  // The folder holding the entry's last component, kept open for the
  // entries that follow in the same folder.
  int parentOf(const Components& parts, std::string& error) {
    Components folder(parts.begin(), parts.end() - 1);
    // Entries "a/b/x" and "a/b/y" in a row open "a/b" once. After a failed opening the cache is
    // empty, so the same path is tried again.
    if (!cached_parent_ || folder != cached_path_) {
      cached_parent_ = openFolders(parts, folder.size(), true, error);
      cached_path_ = std::move(folder);
    }
    return cached_parent_ ? cached_parent_.get() : -1;
  }

  // Runs make() once more after removing what stands at the name (not a
  // folder), so a later entry of the same name replaces an earlier one.
  template <typename Make>
  static bool makeReplacing(int parent, const std::string& leaf, Make make) {
    // make() must report failure through errno and be callable twice. When the removal fails,
    // errno is that of unlinkat, and the callers put it in their message.
    if (make()) return true;
    if (errno != EEXIST || ::unlinkat(parent, leaf.c_str(), 0) != 0) return false;
    return make();
  }

  // An existing folder is kept with its contents, as an entry below it may have created it
  // earlier. The owner's bits are added to the stored mode so that later entries can still be
  // written inside: 0555 becomes 0755.
  std::optional<std::string> addFolder(int parent, const std::string& leaf, archive_entry* entry,
                                       const std::string& name) {
    if (::mkdirat(parent, leaf.c_str(), 0700) != 0 && errno != EEXIST) return fmt::format("{}: {}", name, systemErrorText(errno));
    Fd folder(::openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return fmt::format("{}: já existe e não é uma pasta", name);
    ::fchmod(folder.get(), (archive_entry_perm(entry) & 0777) | 0700);
    return std::nullopt;
  }

  // Tests only the target's text: for "bin/app", two components deep, "../lib/x" passes and
  // "../../x" is refused. Where the link finally leads is settled by checkLinks() once everything
  // is unpacked.
  std::optional<std::string> addSymlink(int parent, const std::string& leaf, std::size_t depth, archive_entry* entry,
                                        const std::string& name) {
    const char* target = archive_entry_symlink(entry);
    // The link lives in the entry's folder, one level above the entry.
    if (target == nullptr || !staysInside(target, static_cast<int>(depth) - 1)) return outsideText(name);
    if (!makeReplacing(parent, leaf, [&] { return ::symlinkat(target, parent, leaf.c_str()) == 0; }))
      return fmt::format("{}: {}", name, systemErrorText(errno));
    return std::nullopt;
  }

  std::optional<std::string> addHardlink(int parent, const std::string& leaf, const char* target,
                                         const std::string& name) {
    // A hard link names another entry of the archive by its stored path.
    auto parts = componentsOf(target);
    if (!parts || parts->empty()) return outsideText(name);
    std::string error;
    // The target is looked up from the destination, not from the entry's folder as for a symbolic
    // link. Folders are not created, so the target must have been unpacked earlier.
    Fd target_parent = openFolders(*parts, parts->size() - 1, false, error);
    if (!target_parent) return fmt::format("{}: {}", name, error);
    if (!makeReplacing(parent, leaf, [&] {
          return ::linkat(target_parent.get(), parts->back().c_str(), parent, leaf.c_str(), 0) == 0;
        }))
      return fmt::format("{}: {}", name, systemErrorText(errno));
    return std::nullopt;
  }

  std::optional<std::string> addFile(int parent, const std::string& leaf, archive_entry* entry,
                                     const std::string& name) {
    // The size may be missing from the header, as in zip files that store it after the data; the
    // bytes are then held against the limit as they arrive.
    const bool size_known = archive_entry_size_is_set(entry) != 0;
    const la_int64_t declared = archive_entry_size(entry);
    if (size_known && declared < 0) return fmt::format("{}: tamanho inválido", name);
    auto too_big = [&] { return fmt::format("o conteúdo descompactado passa de {}", byteLimitText(limits_.max_bytes)); };
    // Comparing with the remainder avoids an overflowing sum, and the remainder cannot wrap since
    // unpacked_ never exceeds max_bytes. With a limit of 100 and 70 unpacked, 30 passes and 31
    // does not.
    if (size_known && static_cast<std::uint64_t>(declared) > limits_.max_bytes - unpacked_) return too_big();

    Fd file;
    auto create = [&] {
      // O_EXCL turns an existing name into EEXIST, so makeReplacing() removes it instead of
      // writing into a file that another hard link may share. `file` is empty at each call, so
      // reset() closes nothing and errno survives.
      file.reset(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      return static_cast<bool>(file);
    };
    if (!makeReplacing(parent, leaf, create)) return fmt::format("{}: {}", name, systemErrorText(errno));

    // The furthest byte reached, not the sum of the blocks, because a sparse entry leaves gaps
    // between them.
    std::uint64_t end = 0;
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int status = archive_read_data_block(reader_, &block, &size, &offset);
      if (status == ARCHIVE_EOF) break;
      // A warning here means data that is not the archive's (a bad checksum).
      if (status != ARCHIVE_OK) return fmt::format("{}: {}", name, archiveError(reader_));
      if (offset < 0) return fmt::format("{}: tamanho inválido", name);
      std::uint64_t block_end = static_cast<std::uint64_t>(offset) + size;
      // A declared size already fits the limit, so staying within it is enough; without one, each
      // block's end is held against what remains.
      if (size_known && block_end > static_cast<std::uint64_t>(declared))
        return fmt::format("{}: mais dados do que o tamanho da entrada ({} bytes)", name, declared);
      if (!size_known && block_end > limits_.max_bytes - unpacked_) return too_big();
      const char* data = static_cast<const char*>(block);
      // pwrite may take only part of the block, so the rest is written from where it stopped. A
      // result of zero is an error, otherwise the loop might never end.
      for (std::size_t done = 0; done < size;) {
        ssize_t put = ::pwrite(file.get(), data + done, size - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return fmt::format("erro ao gravar {}: {}", name, put < 0 ? systemErrorText(errno) : "gravação incompleta");
        done += static_cast<std::size_t>(put);
      }
      end = std::max(end, block_end);
    }
    // A sparse file may end in a hole.
    if (size_known && end < static_cast<std::uint64_t>(declared) && archive_entry_sparse_count(entry) > 0 &&
        ::ftruncate(file.get(), declared) != 0)
      return fmt::format("erro ao gravar {}: {}", name, systemErrorText(errno));
    struct stat written {};
    if (::fstat(file.get(), &written) != 0) return fmt::format("erro ao gravar {}: {}", name, systemErrorText(errno));
    // Catches data that ends early: an entry of 100 bytes without holes whose blocks stop at 80
    // fails here.
    if (size_known && written.st_size != declared)
      return fmt::format("{}: {} bytes gravados em vez de {}", name, written.st_size, declared);
    // Holes count in full, since the declared size is added rather than the bytes written.
    unpacked_ += size_known ? static_cast<std::uint64_t>(declared) : end;

    // Set-id and sticky bits are dropped; the owner can always read and write.
    ::fchmod(file.get(), (archive_entry_perm(entry) & 0777) | S_IRUSR | S_IWUSR);
    // Done after the last write, which would otherwise move the modification time again. The
    // access time is left alone.
    if (archive_entry_mtime_is_set(entry)) {
      timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
      ::futimens(file.get(), times);
    }
    // Closed explicitly because some write errors surface only at this point, and the destructor
    // would drop them.
    if (int error = file.close()) return fmt::format("erro ao gravar {}: {}", name, systemErrorText(error));
    return std::nullopt;
  }

  // Not owned. It must stand at the entry given to add(), whose data addFile() reads from it.
  archive* reader_;
  Fd root_;
  const UnpackLimits& limits_;
  std::uint64_t entries_ = 0;
  std::uint64_t unpacked_ = 0;
  Fd cached_parent_;
  // Meaningful only while cached_parent_ holds a descriptor.
  Components cached_path_;
};

// Every symbolic link in the unpacked tree must lead to something that
// exists inside it, following the whole chain of links.
std::optional<std::string> checkLinks(const fs::path& destination) {
  std::error_code error;
  // The root is made canonical because isInside() compares it with resolved link targets component
  // by component.
  fs::path root = fs::canonical(destination, error);
  if (error) return systemErrorText(error);
  // The iterator does not descend through links to folders by default, so such a link is tested as
  // a link and its target is not walked through it.
  fs::recursive_directory_iterator it(root, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    if (!it->is_symlink(status_error)) continue;
    fs::path resolved = fs::canonical(it->path(), status_error);
    std::string name = fs::relative(it->path(), root).string();
    if (status_error) return fmt::format("ligação simbólica sem destino dentro do pacote: {}", name);
    if (!isInside(resolved, root)) return outsideText(name);
  }
  if (error) return systemErrorText(error);
  return std::nullopt;
}

Status unpack(const fs::path& package, const fs::path& destination, const ArchiveKind& kind, bool zip,
              const UnpackLimits& limits) {
  // A package path that is itself a symbolic link is refused. The descriptor is declared before
  // the reader and so outlives it, as libarchive reads from it without owning it.
  Fd input(::open(package.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!input) return failed(fmt::format(fmt::runtime(kind.open_message), systemErrorText(errno)));
  auto extract_failure = [&](const std::string& text) {
    return failed(fmt::format(fmt::runtime(kind.extract_message), text));
  };
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  if (zip) {
    // Only the format promised by the file name is enabled, so other content under that name is
    // not accepted. This zip reader needs an input it can seek in.
    archive_read_support_format_zip_seekable(reader.get());
  } else {
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
  }
  if (archive_read_open_fd(reader.get(), input.get(), 65536) != ARCHIVE_OK)
    return failed(fmt::format(fmt::runtime(kind.invalid_message), archiveError(reader.get())));

  std::error_code error;
  // The error is not examined because opening the folder next reports any failure to create it.
  fs::create_directories(destination, error);
  Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return extract_failure(fmt::format("{}: {}", destination.string(), systemErrorText(errno)));
  Unpacker unpacker(reader.get(), std::move(root), limits);
  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // Warnings do not stop the extraction. A failure on the very first header is reported as an
    // invalid archive, later ones as a failed extraction.
    if (status < ARCHIVE_WARN) {
      std::string text = archiveError(reader.get());
      return first ? failed(fmt::format(fmt::runtime(kind.invalid_message), text)) : extract_failure(text);
    }
    if (auto error = unpacker.add(entry)) return extract_failure(*error);
  }
  if (auto error = checkLinks(destination)) return extract_failure(*error);
  return succeeded();
}

// State of one search for the binaries, shared by the recursive calls of folder().
struct Walk {
  fs::path root;  // canonical
  int max_depth = 0;
  // Canonical paths of the folders already read; they end the recursion when links form a loop.
  std::set<fs::path> visited;
  PackageBinaries found;
  bool have_application = false;

  // Looks at the entries of the folder `level` levels below the root.
  void folder(const fs::path& path, int level) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error || !isInside(real, root) || !visited.insert(real).second) return;
    // Iterates over the path as given, not the resolved one, so the paths found keep the form of
    // the caller's root.
    fs::directory_iterator it(path, error), end;
    for (; !error && it != end; it.increment(error)) {
      const fs::path& entry = it->path();
      std::error_code status_error;
      // Follows links, so a linked folder is entered too; the recursive call turns back if it
      // leads outside the root. An entry whose status cannot be read is skipped.
      auto status = fs::status(entry, status_error);
      if (fs::is_directory(status)) {
        // The root is level 0: max_depth 1 looks only in the root, 2 also in its direct
        // subfolders.
        if (level + 1 < max_depth) folder(entry, level + 1);
        continue;
      }
      if (!fs::is_regular_file(status)) continue;
      std::string name = entry.filename().string();
      if (!isValidUtf8(name)) continue;
      bool application = equalsIgnoringAsciiCase(name, kApplicationName);
      bool rclone = !application && equalsIgnoringAsciiCase(name, kRcloneName);
      if (!application && !rclone) continue;
      // A link that leads out of the package never counts.
      fs::path target = fs::weakly_canonical(entry, status_error);
      if (status_error || !isInside(target, root)) continue;
      if (application) {
        // Keeps the entry's own path, even when it is a link, and replaces any earlier match.
        found.application = entry;
        have_application = true;
      } else {
        found.rclone = entry;
      }
    }
  }
};

}  // namespace

Status extractArchive(const fs::path& package, const fs::path& destination, const UnpackLimits& limits) {
  // Lowercased only to test the ending, so "Pacote.ZIP" is accepted; the message below shows the
  // original spelling.
  std::string lower = asciiLowercase(package.string());
  bool zip = endsWith(lower, ".zip");
  bool tar_gz = endsWith(lower, ".tar.gz") || endsWith(lower, ".tgz");
  if (!zip && !tar_gz) return failed(fmt::format("Formato de arquivo compactado desconhecido: {}", package.string()));
  std::error_code error;
  fs::path target = fs::canonical(destination, error);
  // canonical() fails when the destination does not exist yet; the absolute path then serves, and
  // unpack() creates the folder.
  if (error) target = fs::absolute(destination);
  return unpack(package, target, zip ? kZip : kTarGz, zip, limits);
}

Outcome<PackageBinaries> findPackageBinaries(const fs::path& root, int max_depth) {
  Walk walk;
  walk.max_depth = max_depth;
  std::error_code error;
  walk.root = fs::canonical(root, error);
  if (!error) walk.folder(root, 0);
  // Only the application is required; without rclone the result still succeeds, with that member
  // left at its default.
  if (!walk.have_application)
    return Outcome<PackageBinaries>::failure(
        "Executável do aplicativo não foi encontrado no arquivo de atualização baixado.");
  // Replaces the stored mode, which may lack the execute bits; rclone keeps the mode it has.
  fs::permissions(walk.found.application, fs::perms(0755), fs::perm_options::replace, error);
  return Outcome<PackageBinaries>::success(walk.found);
}

}  // namespace quelmira
