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

struct RemotesForm {
  std::string new_remote_name = "gdrive";
  std::string client_id;
  std::string client_secret;
  std::optional<std::string> form_error;
  bool feedback_ok = false;
  std::optional<std::string> feedback_text;  // none: no banner
  bool open = false;
  bool creating = false;  // set by the body, cleared by the application
};

struct CreateRemoteRequest {
  std::string name;
  std::string client_id;
  std::string client_secret;
  friend bool operator==(const CreateRemoteRequest&, const CreateRemoteRequest&) = default;
};

struct RemotesWindowResult {
  std::optional<std::string> test_remote;
  std::optional<CreateRemoteRequest> create_remote;
  std::optional<std::string> delete_remote;
  bool close = false;
  bool refresh = false;
  bool cancel_creation = false;  // stop the running creation ("Cancelar" in its progress frame)
};

// Where the body is drawn: its own window surface, or the main window's
// central area (which already has its fill and margin).
enum class RemotesPlacement { Window, Page };

RemotesWindowResult showRemotesView(RemotesForm& form, std::span<const RemoteInfo> remotes,
                                    const std::optional<RcloneInfo>& rclone,
                                    RemotesPlacement placement = RemotesPlacement::Window);

}  // namespace quelmira::ui
