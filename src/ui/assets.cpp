/*
 * Hands out read-only views of font and logo bytes linked into the executable, pairing each array
 * with its size symbol and copying nothing.
 */
#include "ui/assets.hpp"

namespace quelmira::assets {
namespace data {
// The array's bound is unknown here, so sizeof cannot give its length and a second symbol carries
// it; both need definitions with external linkage in this namespace.
#define QUELMIRA_DECLARE(name)                  \
  extern const unsigned char name[];            \
  extern const std::size_t name##_size;
QUELMIRA_DECLARE(phosphor_regular)
QUELMIRA_DECLARE(audiowide_regular)
QUELMIRA_DECLARE(inter_regular)
QUELMIRA_DECLARE(inter_bold)
QUELMIRA_DECLARE(hack_regular)
QUELMIRA_DECLARE(dejavu_sans)
QUELMIRA_DECLARE(dejavu_sans_bold)
QUELMIRA_DECLARE(dejavu_sans_mono)
QUELMIRA_DECLARE(logo_png)
#undef QUELMIRA_DECLARE
}  // namespace data

// These views refer to static storage: they stay valid for the whole run, and a holder must never
// free them.
Bytes phosphorRegular() { return {data::phosphor_regular, data::phosphor_regular_size}; }
Bytes audiowideRegular() { return {data::audiowide_regular, data::audiowide_regular_size}; }
Bytes interRegular() { return {data::inter_regular, data::inter_regular_size}; }
Bytes interBold() { return {data::inter_bold, data::inter_bold_size}; }
Bytes hackRegular() { return {data::hack_regular, data::hack_regular_size}; }
Bytes dejavuSans() { return {data::dejavu_sans, data::dejavu_sans_size}; }
Bytes dejavuSansBold() { return {data::dejavu_sans_bold, data::dejavu_sans_bold_size}; }
Bytes dejavuSansMono() { return {data::dejavu_sans_mono, data::dejavu_sans_mono_size}; }
Bytes logoPng() { return {data::logo_png, data::logo_png_size}; }

}  // namespace quelmira::assets
