#pragma once
// Hands an address to the desktop to open in the user's browser: through
// the OpenURI portal (org.freedesktop.portal.OpenURI) where one runs, else
// through GIO's default handler for the address's scheme. Blocks while the
// desktop answers: call it from a worker.

#include <string>

namespace quelmira::platform {

// True when the portal or the default handler took the address.
bool openUri(const std::string& uri);

}  // namespace quelmira::platform
