/*
 * Feeds rclone error texts to classifyRcloneError and checks the cause returned for each, then
 * checks that the sentence for a missing remote names that remote. Each text is classified on its
 * own, so the order of the rows does not matter.
 */
#include "rclone/error_catalogue.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace quelmira {
namespace {

TEST(ErrorCatalogue, RcloneTextsMeetTheirSentences) {
  // Several rows share wording but differ in cause, so the shared part must not decide. "ssh:
  // handshake failed" is Credentials with "unable to authenticate" but Network with "i/o timeout",
  // and "Error 403" is either RateLimited or NoSpace. Unknown text must fall to Other.
  const std::pair<std::string, ErrorCause> cases[] = {
      {"Failed to copy: write /d/x: no space left on device", ErrorCause::NoSpace},
      {"couldn't fetch token: invalid_grant: maybe token expired?", ErrorCause::Credentials},
      {"NewFs: couldn't connect SSH: ssh: handshake failed: ssh: unable to authenticate", ErrorCause::Credentials},
      {"didn't find section in config file", ErrorCause::RemoteNotConfigured},
      {"directory not found", ErrorCause::PathNotFound},
      {"Failed to copy: open /s/x: permission denied", ErrorCause::PermissionDenied},
      {"dial tcp 127.0.0.1:22: connect: connection refused", ErrorCause::Network},
      {"ssh: handshake failed: read tcp 127.0.0.1:1->127.0.0.1:2: i/o timeout", ErrorCause::Network},
      {"Propfind \"http://127.0.0.1:1/d/\": net/http: timeout awaiting response headers", ErrorCause::Network},
      {"googleapi: Error 403: User Rate Limit Exceeded., userRateLimitExceeded", ErrorCause::RateLimited},
      {"googleapi: Error 403: The user's Drive storage quota has been exceeded., storageQuotaExceeded", ErrorCause::NoSpace},
      {"can't copy - source file is being updated (size changed from 1 to 2)", ErrorCause::ChangedWhileCopied},
      {"Failed to copy: file name too long", ErrorCause::NameTooLong},
      {"Failed to load config file \"/h/rclone.conf\": unable to decrypt configuration and not allowed to ask for "
       "password - set RCLONE_CONFIG_PASS to your configuration password",
       ErrorCause::ConfigLocked},
      {"Failed to load config file \"/h/rclone.conf\": couldn't decrypt configuration, most likely wrong password.",
       ErrorCause::ConfigLocked},
      {"something else entirely", ErrorCause::Other},
  };
  for (const auto& [text, cause] : cases) EXPECT_EQ(classifyRcloneError(text), cause) << text;
  // The remote's name must appear in quotes inside the sentence.
  EXPECT_NE(causeSentence(ErrorCause::RemoteNotConfigured, "gdrive").find("'gdrive'"), std::string::npos);
}

}  // namespace
}  // namespace quelmira
