/*
 * Puts an icon file and a menu entry under the user's home, each only where nothing stands at its
 * path yet. The environment's home folder and the path of the running binary feed the install
 * step, which looks at each target first and then creates it exclusively. Errors are dropped along
 * the way: a folder that could not be made shows up as a file that will not open, and the step
 * ends quietly.
 */
#include "app/desktop.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "model/utf8.hpp"
#include "rclone/process.hpp"
#include "ui/assets.hpp"

namespace quelmira {
namespace fs = std::filesystem;

namespace {

// True when the path's metadata can be read, whatever it is.
bool metadataReadable(const fs::path& p) {
  std::error_code ec;
  // Does not follow links, so a dangling symlink counts as present and is left alone.
  const fs::file_status st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// Creates the file (never replacing one that appeared meanwhile).
void writeNew(const fs::path& p, std::string_view bytes) {
  // "x" makes the open fail if the file exists, which covers the gap between the caller's check
  // and this call.
  std::FILE* f = std::fopen(p.c_str(), "wbx");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

std::string quoteExecPath(std::string_view exe_path) {
  std::string out;
  for (char c : exe_path) {
    // For example, /opt/a$b/50% becomes /opt/a\$b/50%%.
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

std::string desktopEntryText(std::string_view exe_path) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Quelmira Backup Utility\n";
  text += "Comment=Utilitário de Backup e Sincronização em Nuvem Quelmira\n";
  text += "Exec=\"" + quoteExecPath(exe_path) + "\"\n";
  // A theme icon name without extension; it must match the PNG's file name in
  // installDesktopIntegrationAt.
  text += "Icon=quelmira-backup\n";
  text += "Terminal=false\n";
  text += "Categories=Utility;Archiving;\n";
  text += "StartupWMClass=quelmira-backup\n";
  return text;
}

std::optional<std::string> currentExecutablePath() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return decodeUtf8Lossy(p.native());
}

void installDesktopIntegrationAt(const fs::path& home, std::span<const unsigned char> icon_png,
                                 const std::function<std::optional<std::string>()>& exe_path) {
  std::error_code ec;
  const fs::path icon_dir = home / ".local/share/icons/hicolor/256x256/apps";
  fs::create_directories(icon_dir, ec);
  const fs::path icon_file = icon_dir / "quelmira-backup.png";
  if (!metadataReadable(icon_file)) {
    writeNew(icon_file, std::string_view(reinterpret_cast<const char*>(icon_png.data()), icon_png.size()));
  }
  const fs::path apps_dir = home / ".local/share/applications";
  fs::create_directories(apps_dir, ec);
  const fs::path entry = apps_dir / "quelmira-backup.desktop";
  // Tested before exe_path is called, so the lookup runs only when an entry is to be written.
  if (metadataReadable(entry)) return;
  const auto exe = exe_path();
  if (!exe) return;
  writeNew(entry, desktopEntryText(*exe));
}

void installDesktopIntegration() {
  const char* home = std::getenv("HOME");
  if (!home || !isValidUtf8(home)) return;
  installDesktopIntegrationAt(home, assets::logoPng(), currentExecutablePath);
}

}  // namespace quelmira
