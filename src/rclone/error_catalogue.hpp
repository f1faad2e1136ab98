#pragma once
// rclone's error texts in plain Portuguese: a short catalogue of the
// failures users meet, each a sentence that says what happened and what to
// do next. rclone's own text stays beside it (on hover, in the log).

#include <string>
#include <string_view>

namespace quelmira {

enum class ErrorCause {
  NoSpace,             // the destination is full
  ConfigLocked,        // rclone.conf is protected by a password the program has not got
  Credentials,         // expired, revoked or refused credentials
  RemoteNotConfigured, // the remote is not in rclone.conf
  PathNotFound,        // a folder or file that does not exist
  PermissionDenied,    // unreadable file, read-only or forbidden destination
  Network,             // unreachable, refused, timed out
  RateLimited,         // provider quota or request-rate limit
  ChangedWhileCopied,  // the source file changed during its upload
  NameTooLong,         // a name longer than the remote accepts
  AuthorizationIncomplete,  // a remote section without its access token
  // Failures of a remote's browser authorisation (OAuth).
  AuthorizationDenied,      // access_denied: the user or the app's test-user list refused
  AuthorizationBadClient,   // invalid_client: a wrong client id or secret
  AuthorizationBadGrant,    // invalid_grant: the code or token was refused or expired
  AuthorizationPortBusy,    // rclone's local port 53682 is taken
  AuthorizationTimedOut,    // the answer did not come in time
  Other,
};

// The cause behind one of rclone's error texts.
ErrorCause classifyRcloneError(std::string_view rclone_text);

// The catalogue's sentence for `cause`; `remote` names the job's remote
// where the sentence mentions it. Other: a general sentence.
std::string causeSentence(ErrorCause cause, std::string_view remote = {});

// classifyRcloneError then causeSentence.
std::string explainRcloneError(std::string_view rclone_text, std::string_view remote = {});

// The cause behind rclone's text when a browser authorisation failed: the
// authorisation's own causes first, then those of classifyRcloneError.
ErrorCause classifyAuthorizationError(std::string_view rclone_text);
std::string explainAuthorizationError(std::string_view rclone_text, std::string_view remote = {});

}  // namespace quelmira
