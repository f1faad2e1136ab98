#include "platform/folder_chooser.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quelmira::platform {
namespace {

// Quirks handled here:
// - GTK is initialised on its own thread and used only there; requests and
//   the final shutdown reach it as idle callbacks on GLib's default main
//   context, which that thread runs (g_main_context_invoke from another
//   thread queues and wakes it).
// - gtk_disable_setlocale keeps number formatting "C" for the rest of the
//   program.
// - A dialog still open at shutdown is destroyed before the loop ends, so no
//   window is left behind.
class GtkFolderChooser final : public FolderChooser {
 public:
  ~GtkFolderChooser() override {
    if (!thread_.joinable()) return;
    g_main_context_invoke(nullptr, &GtkFolderChooser::quit, this);
    thread_.join();
  }

  void open(const std::string& title, RepaintHandle answered) override {
    {
      std::lock_guard lock(mutex_);
      if (showing_) return;
      showing_ = true;
      title_ = title;
      answered_ = std::move(answered);
    }
    startThread();
    if (!gtk_ok_) {
      finish(FolderChoice{FolderChoice::Kind::Unavailable, {}, "GTK não conseguiu abrir o display"});
      return;
    }
    g_main_context_invoke(nullptr, &GtkFolderChooser::show, this);
  }

  std::optional<FolderChoice> takeAnswer() override {
    std::lock_guard lock(mutex_);
    std::optional<FolderChoice> out = std::move(answer_);
    answer_.reset();
    return out;
  }

 private:
  void startThread() {
    if (thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    thread_ = std::thread([this] {
      gtk_disable_setlocale();
      const bool ok = gtk_init_check(nullptr, nullptr);
      GMainLoop* loop = ok ? g_main_loop_new(nullptr, FALSE) : nullptr;
      {
        std::lock_guard inner(mutex_);
        gtk_ok_ = ok;
        loop_ = loop;
        started_ = true;
      }
      ready_.notify_all();
      if (!loop) return;
      g_main_loop_run(loop);
      g_main_loop_unref(loop);
    });
    ready_.wait(lock, [this] { return started_; });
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
    g_main_loop_quit(self->loop_);
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::thread thread_;
  bool started_ = false;
  bool gtk_ok_ = false;
  GMainLoop* loop_ = nullptr;
  // guarded by mutex_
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
