#pragma once
// Files compiled into the executable: fonts and the application logo.

#include <cstddef>
#include <span>

namespace quelmira::assets {

using Bytes = std::span<const unsigned char>;

Bytes phosphorRegular();   // icon font, private-use code points
Bytes audiowideRegular();  // display font of the header wordmark
Bytes interRegular();      // ordinary text
Bytes interBold();         // strong captions
Bytes hackRegular();       // monospace text
Bytes dejavuSans();        // fallback for symbols the text fonts lack
Bytes dejavuSansBold();
Bytes dejavuSansMono();
Bytes logoPng();           // 360 x 360 RGBA: window icon, header logo, desktop icon

}  // namespace quelmira::assets
