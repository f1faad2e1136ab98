#include "platform/folder_chooser.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <mutex>
#include <thread>
#include <type_traits>

namespace quelmira::platform {
namespace {

// GTK is loaded when the first folder is chosen, not linked: only the
// chooser needs it, and linking it made every start load some forty
// libraries (GTK, Pango, Cairo, HarfBuzz, ATK...) before the window could
// open. Its header gives the functions' types; GLib and GObject come with
// GIO, which the program links anyway.
struct GtkApi {
  decltype(&gtk_disable_setlocale) disable_setlocale = nullptr;
  decltype(&gtk_init_check) init_check = nullptr;
  decltype(&gtk_file_chooser_native_new) file_chooser_native_new = nullptr;
  decltype(&gtk_native_dialog_set_modal) native_dialog_set_modal = nullptr;
  decltype(&gtk_native_dialog_show) native_dialog_show = nullptr;
  decltype(&gtk_native_dialog_destroy) native_dialog_destroy = nullptr;
  decltype(&gtk_file_chooser_get_filename) file_chooser_get_filename = nullptr;
  decltype(&gtk_events_pending) events_pending = nullptr;
  decltype(&gtk_main_iteration_do) main_iteration_do = nullptr;

  // Loads GTK 3 once; false when it is not installed or lacks a function.
  bool load() {
    void* lib = ::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    bool all = true;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      all = all && fn != nullptr;
    };
    get(disable_setlocale, "gtk_disable_setlocale");
    get(init_check, "gtk_init_check");
    get(file_chooser_native_new, "gtk_file_chooser_native_new");
    get(native_dialog_set_modal, "gtk_native_dialog_set_modal");
    get(native_dialog_show, "gtk_native_dialog_show");
    get(native_dialog_destroy, "gtk_native_dialog_destroy");
    get(file_chooser_get_filename, "gtk_file_chooser_get_filename");
    get(events_pending, "gtk_events_pending");
    get(main_iteration_do, "gtk_main_iteration_do");
    return all;  // the library stays loaded for the rest of the process
  }
};

GtkApi gtk;  // loaded and used on the chooser's GTK thread only

// Plain casts: the checked GTK_* cast macros would call the type functions
// and so link GTK.
GtkNativeDialog* asNativeDialog(GtkFileChooserNative* dialog) { return reinterpret_cast<GtkNativeDialog*>(dialog); }
GtkFileChooser* asFileChooser(GtkNativeDialog* dialog) { return reinterpret_cast<GtkFileChooser*>(dialog); }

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
    bool ok = gtk.load();
    if (ok) {
      gtk.disable_setlocale();
      ok = gtk.init_check(nullptr, nullptr);
    }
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
    GtkFileChooserNative* dialog = gtk.file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Selecionar", "_Cancelar");
    gtk.native_dialog_set_modal(asNativeDialog(dialog), TRUE);
    self->dialog_ = dialog;
    g_signal_connect(dialog, "response", G_CALLBACK(&GtkFolderChooser::onResponse), self);
    gtk.native_dialog_show(asNativeDialog(dialog));
    return G_SOURCE_REMOVE;
  }

  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<GtkFolderChooser*>(data);
    FolderChoice choice;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk.file_chooser_get_filename(asFileChooser(dialog))) {
        choice = FolderChoice{FolderChoice::Kind::Chosen, name, {}};
        g_free(name);
      }
    }
    self->dialog_ = nullptr;
    gtk.native_dialog_destroy(dialog);
    g_object_unref(dialog);
    self->finish(std::move(choice));
  }

  static gboolean quit(gpointer data) {
    auto* self = static_cast<GtkFolderChooser*>(data);
    if (self->dialog_) {
      GtkFileChooserNative* dialog = self->dialog_;
      self->dialog_ = nullptr;
      g_signal_handlers_disconnect_by_data(dialog, self);
      gtk.native_dialog_destroy(asNativeDialog(dialog));
      g_object_unref(dialog);
    }
    // Let GTK carry out the withdrawal before the loop ends.
    while (gtk.events_pending()) gtk.main_iteration_do(FALSE);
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
