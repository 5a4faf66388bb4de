#pragma once
#include <string>

#include "output/danfe_cairo_ptr.h"

namespace zunfe {

// The logo and watermark pictures: PNG, or JPEG (what the settings' picker
// offers and what most companies keep their logo as). A JPEG keeps its own
// bytes attached, so the PDF embeds it as it is. A file that cannot be read
// gives a surface in an error status.
CairoSurfacePtr CarregarImagem(const std::string& arquivo);

}  // namespace zunfe
