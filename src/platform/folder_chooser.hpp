#pragma once
// The desktop's own folder chooser, shown without stopping the program.
//
// GTK's GtkFileChooserNative is used: where a desktop portal runs (Flatpak
// style sandboxes, desktops that are not GTK based) it shows the desktop's
// dialog through the portal, otherwise GTK's own. GTK lives on a thread of
// its own, started with the first request and kept until the chooser is
// destroyed, and is the only GTK user in the program: the windows keep
// drawing (and a running backup keeps reporting) while the dialog is open.
// The answer is collected by the GUI thread with takeAnswer(), after the
// `answered` handle asked it for a frame.

#include <memory>
#include <optional>
#include <string>

#include "model/channel.hpp"

namespace quelmira::platform {

struct FolderChoice {
  enum class Kind { Chosen, Cancelled, Unavailable };
  Kind kind = Kind::Cancelled;
  std::string path;   // Chosen: the folder as the file system spells it (any bytes)
  std::string error;  // Unavailable: why no dialog could be shown
};

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // Shows the chooser titled `title`, unless one is open already (then
  // nothing happens). `answered` is called from another thread once the
  // answer can be taken.
  virtual void open(const std::string& title, RepaintHandle answered) = 0;
  // The answer, once, when one has come; never blocks.
  virtual std::optional<FolderChoice> takeAnswer() = 0;
};

// The GTK chooser. When GTK cannot reach a display every request is
// answered at once as Unavailable.
std::unique_ptr<FolderChooser> makeDesktopFolderChooser();

}  // namespace quelmira::platform
