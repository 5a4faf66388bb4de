#pragma once
// Pieces shared by the answer documents of every service.
#include <string>
#include <string_view>

#include "sim/sim_text.h"

namespace zunfe::sim {

inline std::string Tag(std::string_view name, std::string_view value) {
    std::string out;
    out.reserve(name.size() * 2 + value.size() + 5);
    out.append("<").append(name).append(">").append(EscaparXml(value)).append("</").append(name).append(">");
    return out;
}

inline std::string Motivo(std::string_view xMotivo) {
    return Tag("xMotivo", TextoMotivo(xMotivo));
}

// "Rejeição: Falha no schema XML [message]" within the 255 characters allowed.
inline std::string MotivoSchema(std::string_view motivo, std::string_view mensagem) {
    return TextoMotivo(std::string(motivo) + " [" + std::string(mensagem) + "]");
}

inline std::string RootTag(std::string_view name, std::string_view versao) {
    return "<" + std::string(name) + " xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" +
           std::string(versao) + "\">";
}

}  // namespace zunfe::sim
