#pragma once
// System errors in words the user reads. Every errno value that can reach a
// window or the activity log (a failed save, install, restore or start of
// rclone) has its Brazilian Portuguese text here; the rest still read as
// Portuguese, with the system's own English text in parentheses.

#include <string>
#include <system_error>

namespace quelmira {

// "permissão negada", "sem espaço livre no disco", ...; an errno value
// without a text of its own: "erro N do sistema (<system text>)".
std::string systemErrorText(int error);
// The same for an errno value in the generic or system category (the
// standard library's and std::filesystem's errors); an error of any other
// category keeps its own text.
std::string systemErrorText(std::error_code error);

}  // namespace quelmira
