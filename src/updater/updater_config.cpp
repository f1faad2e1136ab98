/*
 * Builds the one updater configuration the process uses. The build settings and embedded bytes
 * fill it first, then the self-update policy is decided from the executable's path, and last an
 * environment variable may move it to another release server. That order matters: the policy reads
 * executable_path, and the override takes the project path from the built-in web address before
 * replacing it. The checking functions return a Portuguese reason for refusal, so an empty
 * optional means the input passed.
 */
#include "updater/updater_config.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "model/utf8.hpp"

#include "updater/build_settings.hpp"
#include "updater/self_replace.hpp"
#include "updater/text.hpp"

namespace quelmira {
namespace embedded {
// The arrays are declared without a length, so sizeof cannot measure them and each byte count
// comes as its own symbol.
extern const unsigned char ca_bundle[];
extern const std::size_t ca_bundle_size;
extern const unsigned char release_public_key[];
extern const std::size_t release_public_key_size;
}  // namespace embedded

std::optional<std::string> releaseServerProblem(std::string_view server) {
  constexpr std::string_view scheme = "https://";
  if (server.substr(0, scheme.size()) != scheme) return "apenas endereços https:// são aceitos";
  while (server.size() > scheme.size() && server.back() == '/') server.remove_suffix(1);
  for (const char c : server) {
    // Printable ASCII without blanks, queries or fragments.
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u > '~' || c == '\\')
      return "o endereço tem espaços, caracteres de controle ou letras fora do ASCII";
    if (c == '?' || c == '#') return "o endereço não pode ter consulta (?) nem fragmento (#)";
  }
  const std::string_view rest = server.substr(scheme.size());
  const std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty()) return "falta o nome do servidor";
  if (host.find('@') != std::string_view::npos) return "o endereço não pode levar usuário ou senha";
  return std::nullopt;
}

bool useReleaseServer(UpdaterConfig& config, std::string_view server) {
  // Checked before anything is written, so a refusal leaves config untouched. Passing also
  // guarantees a non-empty host, which ends the slash trimming below.
  if (releaseServerProblem(server)) return false;
  while (server.back() == '/') server.remove_suffix(1);
  // The project's path on the server: what follows the built-in address's host.
  const std::string_view web = config.project_web_url;
  const std::size_t authority = web.find("://");
  const std::size_t path = authority == std::string_view::npos ? std::string_view::npos : web.find('/', authority + 3);
  config.api_base_url = std::string(server) + "/api/v4";
  config.project_web_url = std::string(server) + std::string(path == std::string_view::npos ? "" : web.substr(path));
  return true;
}

void applyReleaseServerOverride(UpdaterConfig& config, const char* raw) {
  if (raw == nullptr || *raw == '\0') return;
  const std::string_view text(raw);
  auto problem = isValidUtf8(text) ? releaseServerProblem(text) : std::optional<std::string>("não é texto UTF-8");
  if (!problem) {
    // The same check has just passed, so the result can be ignored.
    useReleaseServer(config, text);
    return;
  }
  // Shown whole in the log and the settings window: short and printable.
  config.ignored_server = decodeUtf8Lossy(text.substr(0, 200));
  // The cast keeps bytes from 0x80 up out of the range test; as negative chars they would all turn
  // into question marks and break accented letters.
  for (char& c : config.ignored_server)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  config.ignored_server_reason = std::move(*problem);
}

std::string ignoredServerNotice(const UpdaterConfig& config) {
  if (config.ignored_server.empty() && config.ignored_server_reason.empty()) return {};
  return fmt::format("Servidor de atualizações ignorado: {} ({})", config.ignored_server, config.ignored_server_reason);
}

std::optional<std::string> selfUpdateProblem(const std::filesystem::path& executable) {
  namespace fs = std::filesystem;
  if (executable.empty()) return "não foi possível saber onde está o executável";
  std::error_code error;
  // Symbolic links are resolved first, so the folder tested below is the one holding the real
  // file, not the link.
  const fs::path file = fs::canonical(executable, error);
  if (error) return fmt::format("o executável {} não foi encontrado", decodeUtf8Lossy(executable.string()));
  const fs::path folder = file.parent_path();
  const std::string shown = decodeUtf8Lossy(folder.string());
  // The replacement is a new file in the folder renamed over the old one.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    // errno still belongs to faccessat here; another call in between could overwrite it.
    if (errno == EROFS) return fmt::format("a pasta {} está em um sistema de arquivos somente leitura", shown);
    return fmt::format("a pasta {} não pode ser gravada por este usuário", shown);
  }
  struct stat file_info {}, folder_info {};
  if (::stat(file.c_str(), &file_info) != 0 || ::stat(folder.c_str(), &folder_info) != 0 ||
      !S_ISREG(file_info.st_mode))
    return fmt::format("o executável {} não é um arquivo comum", decodeUtf8Lossy(file.string()));
  // In a sticky folder (like /tmp) only the file's or the folder's owner
  // may rename over a file.
  const uid_t self = ::geteuid();
  // With a root-owned /tmp, user 1000 is refused for a file of user 1001 but accepted for their
  // own.
  if ((folder_info.st_mode & S_ISVTX) && self != 0 && file_info.st_uid != self && folder_info.st_uid != self)
    return fmt::format("o executável {} pertence a outro usuário", decodeUtf8Lossy(file.string()));
  return std::nullopt;
}

void applySelfUpdatePolicy(UpdaterConfig& config, bool built_to_self_update) {
  if (!built_to_self_update) {
    config.managed_reason = "esta versão foi compilada para ser instalada e atualizada pelo sistema";
  } else if (auto problem = selfUpdateProblem(config.executable_path)) {
    config.managed_reason = std::move(*problem);
  } else {
    config.managed_reason.clear();
  }
  // Derived from the reason, so the flag and the text cannot disagree.
  config.self_update = config.managed_reason.empty();
}

const UpdaterConfig& builtInUpdaterConfig() {
  // A function-local static: concurrent first callers wait for one initialisation, and later
  // changes to the environment variable have no effect.
  static const UpdaterConfig config = [] {
    UpdaterConfig c;
    c.api_base_url = build_settings::kReleaseApiUrl;
    c.project_id = build_settings::kReleaseProjectId;
    c.project_web_url = build_settings::kReleaseProjectUrl;
    c.ca_bundle_pem.assign(reinterpret_cast<const char*>(embedded::ca_bundle), embedded::ca_bundle_size);
    c.release_public_key.assign(reinterpret_cast<const char*>(embedded::release_public_key),
                                embedded::release_public_key_size);
    c.executable_path = runningExecutablePath();
    applySelfUpdatePolicy(c, build_settings::kSelfUpdate);
    applyReleaseServerOverride(c, std::getenv(kReleaseServerVariable));
    return c;
  }();
  return config;
}

}  // namespace quelmira
