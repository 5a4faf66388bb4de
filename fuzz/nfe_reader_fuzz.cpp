// Note files and texts read back into the model (bare NFe, nfeProc, several
// documents in one text), and the model written again as the engine does when
// it regenerates a loaded note. What the writer makes of a note read back must
// read back to the same note: writing it a second time gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/engine_error.h"
#include "nfe/nfe_xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    zunfe::TNotasFiscaisXml notas;
    try {
        notas.LoadFromString(texto, true);
    } catch (const zunfe::EZuDFeException&) {
    }
    for (size_t i = 0; i < notas.Count(); ++i) {
        const std::string escrito = notas[i].XMLOriginal;
        zunfe::TNotasFiscaisXml relidas;
        try {
            relidas.LoadFromString(escrito, true);
        } catch (const zunfe::EZuDFeException& e) {
            std::fprintf(stderr, "the writer's own text does not read back: %s\n%s\n", e.what(),
                         escrito.c_str());
            __builtin_trap();
        }
        if (relidas.Count() != 1 || relidas[0].XMLOriginal != escrito) {
            std::fprintf(stderr, "written again differently:\n%s\n%s\n", escrito.c_str(),
                         relidas.Count() ? relidas[0].XMLOriginal.c_str() : "(nothing)");
            __builtin_trap();
        }
    }
    return 0;
}
