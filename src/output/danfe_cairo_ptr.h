/*
 * Deleter functors that pass each drawing-library object to its own release call, and unique_ptr
 * aliases built on them, so cairo surfaces and contexts, Pango layouts and font descriptions, and
 * zint symbols are freed when their owner goes out of scope.
 */
#pragma once
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <zint.h>

#include <memory>

// Owning handles of the drawing libraries behind the DANFE.
namespace zunfe {

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct GObjectDeleter {
    // g_object_unref takes any pointer, so this one deleter serves every GObject-based type, such
    // as the Pango layout.
    void operator()(void* o) const { g_object_unref(o); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct ZintDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using PangoLayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;
using ZintSymbolPtr = std::unique_ptr<zint_symbol, ZintDeleter>;

}  // namespace zunfe
