#include "updater/archive.hpp"

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "model/utf8.hpp"
#include "updater/text.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApplicationName = "quelmira-backup";
constexpr const char* kRcloneName = "rclone";

struct ArchiveKind {
  const char* open_message;     // the file cannot be opened
  const char* invalid_message;  // the file is not an archive of this kind
  const char* extract_message;  // an entry cannot be unpacked
};
constexpr ArchiveKind kZip{"Falha ao abrir zip: {}", "Arquivo zip inválido: {}", "Falha ao descompactar zip: {}"};
constexpr ArchiveKind kTarGz{"Falha ao abrir tar.gz: {}", "Falha ao descompactar tar.gz: {}",
                             "Falha ao descompactar tar.gz: {}"};

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string archiveError(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "erro desconhecido";
}

// Whether a relative path, taken from inside `base_depth` folders below the
// destination, stays inside it. Absolute paths never do.
bool staysInside(std::string_view path, int base_depth) {
  if (path.empty() || path.front() == '/') return false;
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

// Checks an entry's own path, and its link target when it is a link. An
// error text when it must be refused.
std::optional<std::string> refuseUnsafeEntry(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  std::string name = raw != nullptr ? raw : "";
  auto unsafe = [&] { return fmt::format("entrada fora da pasta de destino recusada: {}", name); };
  if (name.empty() || name.front() == '/') return unsafe();
  int depth = 0;
  for (const auto& part : fs::path(name)) {
    if (part == "..") return unsafe();
    if (part != "." && !part.empty()) ++depth;
  }
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    // A hard link names another entry of the archive by its stored path.
    if (!staysInside(hardlink, 0)) return unsafe();
    for (const auto& part : fs::path(hardlink))
      if (part == "..") return unsafe();
  }
  if (const char* symlink = archive_entry_symlink(entry)) {
    // The link lives in the entry's folder, one level above the entry.
    if (!staysInside(symlink, depth - 1)) return unsafe();
  }
  return std::nullopt;
}

std::optional<std::string> copyEntryData(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status < ARCHIVE_WARN) return archiveError(reader);
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) return archiveError(writer);
  }
}

Status unpack(const fs::path& package, const fs::path& destination, const ArchiveKind& kind, bool zip) {
  int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(fmt::format(fmt::runtime(kind.open_message), std::error_code(errno, std::generic_category()).message()));
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_disk_new(), &archive_write_free);
  auto close_fd = std::unique_ptr<int, void (*)(int*)>(&fd, [](int* f) { ::close(*f); });
  if (zip) {
    archive_read_support_format_zip_seekable(reader.get());
  } else {
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
  }
  if (archive_read_open_fd(reader.get(), fd, 65536) != ARCHIVE_OK)
    return failed(fmt::format(fmt::runtime(kind.invalid_message), archiveError(reader.get())));

  // Entries are written by absolute paths below the (canonical) destination,
  // so absolute stored paths are refused by refuseUnsafeEntry instead of by
  // libarchive; writing through symbolic links and ".." stay refused here.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  auto extract_failure = [&](const std::string& text) {
    return failed(fmt::format(fmt::runtime(kind.extract_message), text));
  };

  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      std::string text = archiveError(reader.get());
      return first ? failed(fmt::format(fmt::runtime(kind.invalid_message), text)) : extract_failure(text);
    }
    if (auto refusal = refuseUnsafeEntry(entry)) return extract_failure(*refusal);
    // Entries are written below the destination by their full path; the
    // checks above keep them there.
    archive_entry_set_pathname(entry, (destination / archive_entry_pathname(entry)).c_str());
    if (const char* hardlink = archive_entry_hardlink(entry))
      archive_entry_set_hardlink(entry, (destination / hardlink).c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return extract_failure(archiveError(writer.get()));
    if (archive_entry_size(entry) > 0 || !archive_entry_size_is_set(entry)) {
      if (auto error = copyEntryData(reader.get(), writer.get())) return extract_failure(*error);
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return extract_failure(archiveError(writer.get()));
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) return extract_failure(archiveError(writer.get()));
  return succeeded();
}

bool isInside(const fs::path& path, const fs::path& root) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

struct Walk {
  fs::path root;  // canonical
  std::set<fs::path> visited;
  PackageBinaries found;
  bool have_application = false;

  void folder(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error || !isInside(real, root) || !visited.insert(real).second) return;
    fs::directory_iterator it(path, error), end;
    for (; !error && it != end; it.increment(error)) {
      const fs::path& entry = it->path();
      std::error_code status_error;
      if (fs::is_directory(entry, status_error)) {
        folder(entry);
        continue;
      }
      std::string name = entry.filename().string();
      if (!isValidUtf8(name)) continue;
      bool application = equalsIgnoringAsciiCase(name, kApplicationName);
      bool rclone = !application && equalsIgnoringAsciiCase(name, kRcloneName);
      if (!application && !rclone) continue;
      // A link that leads out of the package never counts.
      fs::path target = fs::weakly_canonical(entry, status_error);
      if (status_error || !isInside(target, root)) continue;
      if (application) {
        found.application = entry;
        have_application = true;
      } else {
        found.rclone = entry;
      }
    }
  }
};

}  // namespace

Status extractArchive(const fs::path& package, const fs::path& destination) {
  std::string lower = asciiLowercase(package.string());
  bool zip = endsWith(lower, ".zip");
  bool tar_gz = endsWith(lower, ".tar.gz") || endsWith(lower, ".tgz");
  if (!zip && !tar_gz) return failed(fmt::format("Formato de arquivo compactado desconhecido: {}", package.string()));
  std::error_code error;
  fs::path target = fs::canonical(destination, error);
  if (error) target = fs::absolute(destination);
  return unpack(package, target, zip ? kZip : kTarGz, zip);
}

Outcome<PackageBinaries> findPackageBinaries(const fs::path& root) {
  Walk walk;
  std::error_code error;
  walk.root = fs::canonical(root, error);
  if (!error) walk.folder(root);
  if (!walk.have_application)
    return Outcome<PackageBinaries>::failure(
        "Executável do aplicativo não foi encontrado no arquivo de atualização baixado.");
  fs::permissions(walk.found.application, fs::perms(0755), fs::perm_options::replace, error);
  return Outcome<PackageBinaries>::success(walk.found);
}

}  // namespace quelmira
