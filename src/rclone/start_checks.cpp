/*
 * Decides whether a run may start and, when it may not, gives the Portuguese sentence that says
 * why. checkBeforeStart expands the source path, then hands syncs to refuseSyncSource, which walks
 * the source folder through folderContent until a first regular file turns up. An empty optional
 * means go ahead, and the first refusal ends the checks.
 */
#include "rclone/start_checks.hpp"

#include <sys/stat.h>

#include <dirent.h>

#include <cerrno>

#include <fmt/format.h>

#include "model/system_error.hpp"
#include "rclone/process.hpp"

namespace quelmira {

namespace {

// Whether the folder `path` holds a file rclone would send, looking no
// further than the first one. Folders below it that cannot be read are
// passed over (rclone reports them, and then deletes nothing); only the top
// folder must be readable. Symbolic links do not count: rclone skips them.
enum class FolderContent { HasFile, NoFile, Unreadable };
FolderContent folderContent(const std::string& path, std::string& error) {
  // Folders still to visit, used as a stack, so a deep tree costs heap memory instead of
  // recursion.
  std::vector<std::string> pending{path};
  // Stays true until a first folder opens, so only a failure on the starting folder gives
  // Unreadable.
  bool top = true;
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      if (top) {
        error = systemErrorText(errno);
        return FolderContent::Unreadable;
      }
      continue;
    }
    top = false;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = folder + "/" + std::string(name);
      struct stat info {};
      // lstat describes a link itself, so a link is neither file nor folder here and a link loop
      // cannot keep the walk going. An entry that vanished after being listed is passed over.
      if (::lstat(child.c_str(), &info) != 0) continue;
      if (S_ISREG(info.st_mode)) {
        ::closedir(dir);
        return FolderContent::HasFile;
      }
      if (S_ISDIR(info.st_mode)) pending.push_back(child);
    }
    ::closedir(dir);
  }
  // Also the answer when the only files lie below subfolders that could not be opened.
  return FolderContent::NoFile;
}

}  // namespace

std::optional<std::string> refuseSyncSource(BackupMode mode, const std::string& expanded_source,
                                            std::string_view stored_source) {
  if (mode != BackupMode::Sync) return std::nullopt;
  struct stat info {};
  // stat follows links, so a source that is a link to a folder is walked like the folder.
  if (::stat(expanded_source.c_str(), &info) != 0) {
    return fmt::format("Sincronização recusada: a pasta de origem '{}' não foi encontrada no disco. "
                       "Nada foi apagado no destino.",
                       stored_source);
  }
  if (!S_ISDIR(info.st_mode)) return std::nullopt;
  std::string error;
  switch (folderContent(expanded_source, error)) {
    case FolderContent::HasFile: return std::nullopt;
    case FolderContent::Unreadable:
      return fmt::format("Sincronização recusada: a pasta de origem '{}' não pode ser lida ({}). "
                         "Nada foi apagado no destino.",
                         stored_source, error);
    case FolderContent::NoFile: break;
  }
  return fmt::format("Sincronização recusada: a pasta de origem '{}' está vazia. Espelhá-la apagaria todo o "
                     "destino; verifique se o disco ou o compartilhamento está montado. Nada foi apagado no destino.",
                     stored_source);
}
std::optional<std::string> checkBeforeStart(const BackupRequest& request, std::string& expanded_source) {
  // Written before the first check, so the caller has the expanded path even when a message comes
  // back.
  expanded_source = expandTilde(request.source_path);
  struct stat info {};
  if (::stat(expanded_source.c_str(), &info) != 0) {
    return fmt::format("Pasta de origem '{}' não foi encontrada no disco.", request.source_path);
  }
  // Existence is already settled here, so the sync's own "not found" message appears only if the
  // source vanishes between the two stat calls.
  if (auto refusal = refuseSyncSource(request.mode, expanded_source, request.source_path)) return refusal;
  if (!request.rclone_path) return "Utilitário rclone não foi encontrado no sistema.";
  return std::nullopt;
}

}  // namespace quelmira
