/*
 * Maps a resource name, in any letter case, to the single embedded services table.
 */
#include "dfe/endpoint_resource.h"

#include "common/text_encoding.h"

namespace zunfe {

std::optional<std::string_view> RecursoEmbutido(std::string_view nome) {
    if (UpperAscii(nome) == "ZUNFESERVICOS") return RecursoZuNFeServicos();
    return std::nullopt;
}

}  // namespace zunfe
