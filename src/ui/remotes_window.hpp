#pragma once
// The remotes body: the list of rclone remotes with backend, connection
// state and quota, refresh / test / delete requests, and the form that
// connects a new Google Drive remote with the user's own OAuth client. The
// same body is the remotes window, the main window's Remotes page and the
// remotes-only mode; it only returns requests, the application runs them.

#include <optional>
#include <span>
#include <string>

#include "rclone/process.hpp"
#include "rclone/remotes.hpp"

namespace quelmira::ui {

// A question asked in a small modal over the remotes body; from the
// keyboard Enter (or Space) answers with the highlighted button, Tab and
// the arrows move the highlight, Escape cancels.
struct RemotesQuestion {
  bool confirm_highlighted = false;  // "Cancelar" has the keyboard at first
  friend bool operator==(const RemotesQuestion&, const RemotesQuestion&) = default;
};

struct RemotesForm {
  std::string new_remote_name = "gdrive";
  std::string client_id;
  std::string client_secret;
  std::optional<std::string> form_error;
  bool feedback_ok = false;
  std::optional<std::string> feedback_text;  // none: no banner
  std::string feedback_detail;               // rclone's own text, shown on hover
  std::optional<std::string> feedback_remote;  // the remote a failure banner is about
  bool open = false;
  bool creating = false;  // set by the body, cleared by the application
  // The address rclone waits on while a creation runs (set by the
  // application when rclone prints it).
  std::optional<std::string> authorization_address;
  bool listing = false;  // a listing runs (set by the application)
  // The remote whose deletion is being asked about, and the question.
  std::optional<std::string> delete_asked;
  RemotesQuestion delete_question;
  // Closing with typing in the connect form is asked about first.
  bool close_asked = false;
  RemotesQuestion close_question;
  bool field_focused = false;  // the form's first empty field got the keyboard when shown
};

// How a remote's connection state reads: a short text, its colour kind and
// the text shown on hover (a failure's sentence and rclone's own text).
enum class RemoteStateTone { Neutral, Busy, Good, Bad };
struct RemoteStateLabel {
  std::string text;
  RemoteStateTone tone = RemoteStateTone::Neutral;
  std::string hover;
  friend bool operator==(const RemoteStateLabel&, const RemoteStateLabel&) = default;
};
RemoteStateLabel remoteStateLabel(const RemoteStatus& status);

struct CreateRemoteRequest {
  std::string name;
  std::string client_id;
  std::string client_secret;
  friend bool operator==(const CreateRemoteRequest&, const CreateRemoteRequest&) = default;
};

struct RemotesWindowAction {
  std::optional<std::string> test_remote;
  std::optional<CreateRemoteRequest> create_remote;
  std::optional<std::string> delete_remote;
  bool close = false;
  bool refresh = false;
  bool cancel_creation = false;  // stop the running creation ("Cancelar" in its progress frame)
  // "Abrir no navegador": the authorization address to hand to the desktop.
  std::optional<std::string> open_address;
};

// Where the body is drawn: its own window surface, or the main window's
// central area (which already has its fill and margin).
enum class RemotesPlacement { Window, Page };

RemotesWindowAction showRemotesWindow(RemotesForm& form, std::span<const RemoteInfo> remotes,
                                    const std::optional<RcloneInfo>& rclone,
                                    RemotesPlacement placement = RemotesPlacement::Window);

}  // namespace quelmira::ui
