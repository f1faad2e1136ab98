#include "platform/folder_chooser.hpp"

#include <gtk/gtk.h>

#include <mutex>
#include <thread>

namespace quelmira::platform {
namespace {

// Quirks handled here:
// - GTK is initialised on its own thread, started by the first request, and
//   used only there; the GUI thread never waits for it (GTK's start-up
//   talks to the display and reads the desktop's settings). The thread
//   shows the first dialog itself once GTK is up; later requests and the
//   final shutdown reach it as idle sources on GLib's default main context,
//   which only that thread runs. g_idle_add is used rather than
//   g_main_context_invoke, which runs the callback in the calling thread
//   whenever it can take the context (before the loop has started, say).
// - gtk_disable_setlocale keeps number formatting "C" for the rest of the
//   program.
// - A dialog still open at shutdown is destroyed before the loop ends, so no
//   window is left behind.
class GtkFolderChooser final : public FolderChooser {
 public:
  ~GtkFolderChooser() override {
    if (!thread_.joinable()) return;
    // When GTK could not start the thread has ended and this source is
    // never run.
    g_idle_add(&GtkFolderChooser::quit, this);
    thread_.join();
  }

  void open(const std::string& title, RepaintHandle answered) override {
    bool start = false;
    bool unavailable = false;
    {
      std::lock_guard lock(mutex_);
      if (showing_) return;
      showing_ = true;
      title_ = title;
      answered_ = std::move(answered);
      start = !thread_.joinable();
      unavailable = init_done_ && !gtk_ok_;
    }
    if (start) {
      thread_ = std::thread([this] { runGtk(); });  // it shows this first request
    } else if (unavailable) {
      finish(unavailableChoice());
    } else {
      g_idle_add(&GtkFolderChooser::show, this);
    }
  }

  std::optional<FolderChoice> takeAnswer() override {
    std::lock_guard lock(mutex_);
    std::optional<FolderChoice> out = std::move(answer_);
    answer_.reset();
    return out;
  }

 private:
  static FolderChoice unavailableChoice() {
    return FolderChoice{FolderChoice::Kind::Unavailable, {}, "GTK não conseguiu abrir o display"};
  }

  void runGtk() {
    gtk_disable_setlocale();
    const bool ok = gtk_init_check(nullptr, nullptr);
    GMainLoop* loop = ok ? g_main_loop_new(nullptr, FALSE) : nullptr;
    {
      std::lock_guard lock(mutex_);
      gtk_ok_ = ok;
      loop_ = loop;
      init_done_ = true;
    }
    if (!loop) {
      finish(unavailableChoice());
      return;
    }
    show(this);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  }

  void finish(FolderChoice choice) {
    RepaintHandle answered;
    {
      std::lock_guard lock(mutex_);
      answer_ = std::move(choice);
      showing_ = false;
      answered = std::move(answered_);
    }
    if (answered) answered();
  }

  static gboolean show(gpointer data) {
    auto* self = static_cast<GtkFolderChooser*>(data);
    std::string title;
    {
      std::lock_guard lock(self->mutex_);
      title = self->title_;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Selecionar", "_Cancelar");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    self->dialog_ = dialog;
    g_signal_connect(dialog, "response", G_CALLBACK(&GtkFolderChooser::onResponse), self);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return G_SOURCE_REMOVE;
  }

  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<GtkFolderChooser*>(data);
    FolderChoice choice;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        choice = FolderChoice{FolderChoice::Kind::Chosen, name, {}};
        g_free(name);
      }
    }
    self->dialog_ = nullptr;
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
    self->finish(std::move(choice));
  }

  static gboolean quit(gpointer data) {
    auto* self = static_cast<GtkFolderChooser*>(data);
    if (self->dialog_) {
      GtkFileChooserNative* dialog = self->dialog_;
      self->dialog_ = nullptr;
      g_signal_handlers_disconnect_by_data(dialog, self);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
      g_object_unref(dialog);
    }
    // Let GTK carry out the withdrawal before the loop ends.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_main_loop_quit(self->loop_);  // only run by the loop, so loop_ is set
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::thread thread_;  // started and joined by the GUI thread
  // guarded by mutex_
  bool init_done_ = false;
  bool gtk_ok_ = false;
  GMainLoop* loop_ = nullptr;
  bool showing_ = false;
  std::string title_;
  RepaintHandle answered_;
  std::optional<FolderChoice> answer_;
  // GTK thread only
  GtkFileChooserNative* dialog_ = nullptr;
};

}  // namespace

std::unique_ptr<FolderChooser> makeDesktopFolderChooser() { return std::make_unique<GtkFolderChooser>(); }

}  // namespace quelmira::platform
