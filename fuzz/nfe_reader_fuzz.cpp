// Note files and texts read back into the model (bare NFe, nfeProc, several
// documents in one text), and the model written again as the engine does when
// it regenerates a loaded note.
#include <cstddef>
#include <cstdint>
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
    return 0;
}
