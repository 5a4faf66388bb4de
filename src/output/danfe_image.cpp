/*
 * Loads the logo and watermark files into Cairo image surfaces. The first bytes are checked for
 * the JPEG signature. A JPEG is decoded with libjpeg into an RGB24 surface and keeps its original
 * bytes attached as MIME data; anything else goes to Cairo's PNG loader. Failures come back as
 * surfaces in an error status, not as exceptions, and libjpeg's fatal errors return to the decoder
 * through setjmp/longjmp.
 */
#include "output/danfe_image.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace zunfe {
namespace {

// mgr must be the first member: SairComErro casts the library's jpeg_error_mgr pointer back to
// JpegError to reach salto.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf salto;
};

// libjpeg reports fatal errors through this callback; it must not return.
[[noreturn]] void SairComErro(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->salto, 1);
}

// A surface made with an invalid format is in an error status, matching what the PNG loader
// returns for an unreadable file.
CairoSurfacePtr Falha() { return CairoSurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0)); }

// Decodes into an RGB24 surface; longjmp leaves only plain data on this frame.
cairo_surface_t* DecodificarJpeg(const std::vector<unsigned char>& bytes) {
    jpeg_decompress_struct info{};
    JpegError erro{};
    info.err = jpeg_std_error(&erro.mgr);
    erro.mgr.error_exit = SairComErro;
    // volatile keeps the value assigned after setjmp readable once longjmp has returned here.
    cairo_surface_t* volatile surface = nullptr;
    // setjmp returns non-zero only when SairComErro jumps back. The decoder and any surface
    // already made are then destroyed, and nullptr reports the failure.
    if (setjmp(erro.salto)) {
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int largura = static_cast<int>(info.output_width);
    const int altura = static_cast<int>(info.output_height);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, largura, altura);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        jpeg_destroy_decompress(&info);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo requires a flush before writing pixels directly and mark_dirty afterwards, so its
    // cached state matches the new data.
    cairo_surface_flush(surface);
    unsigned char* dados = cairo_image_surface_get_data(surface);
    const int passo = cairo_image_surface_get_stride(surface);
    // From libjpeg's own pool: a longjmp must not skip a destructor.
    JSAMPARRAY buffer = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                  static_cast<JDIMENSION>(largura) * 3, 1);
    // Each scanline of RGB triplets is packed into one 32-bit word per pixel, 0xFFRRGGBB. The row
    // start uses Cairo's stride, which can exceed width times four.
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, buffer, 1);
        const JSAMPLE* linha = buffer[0];
        auto* destino = reinterpret_cast<uint32_t*>(dados + static_cast<ptrdiff_t>(y) * passo);
        for (int x = 0; x < largura; ++x)
            destino[x] = 0xFF000000u | (uint32_t{linha[x * 3]} << 16) | (uint32_t{linha[x * 3 + 1]} << 8) |
                         linha[x * 3 + 2];
    }
    cairo_surface_mark_dirty(surface);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return surface;
}

// Cairo calls this when it drops the MIME data, freeing the byte vector given to set_mime_data.
void LiberarBytes(void* bytes) { delete static_cast<std::vector<unsigned char>*>(bytes); }

}  // namespace

CairoSurfacePtr CarregarImagem(const std::string& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) return Falha();
    auto* bytes = new std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    // JPEG data starts with FF D8 FF. Files of three bytes or fewer are sent to the PNG loader.
    const bool jpeg = bytes->size() > 3 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8 && (*bytes)[2] == 0xFF;
    if (!jpeg) {
        delete bytes;
        return CairoSurfacePtr(cairo_image_surface_create_from_png(arquivo.c_str()));
    }
    cairo_surface_t* surface = DecodificarJpeg(*bytes);
    // On a decode failure the bytes were never handed to Cairo, so they are freed here.
    if (!surface) {
        delete bytes;
        return Falha();
    }
    // The PDF surface embeds these bytes instead of re-encoding the pixels.
    if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, bytes->data(), bytes->size(), LiberarBytes,
                                    bytes) != CAIRO_STATUS_SUCCESS)
        delete bytes;
    // When the MIME data was attached, the bytes now belong to the surface and go with it. The
    // returned pointer owns the surface.
    return CairoSurfacePtr(surface);
}

}  // namespace zunfe
