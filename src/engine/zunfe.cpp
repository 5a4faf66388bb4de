#include "engine/zunfe.h"

#include <algorithm>
#include <cctype>

namespace zunfe {

TZuNFe::TZuNFe() : contexto_(SSL, Configuracoes, endpoints_, NotasFiscais), WebServices(contexto_) {
    // Notes loaded for a new query are written again as this engine writes them.
    NotasFiscais.GerarXml = [this](NotaFiscalXml& nota) {
        nota.XMLOriginal = std::string(kDeclaracaoXmlUTF8) +
                           GerarXmlNFe(nota.NFe, OpcoesXml, RespTec.IdCSRT, RespTec.CSRT).xml;
    };
}

void TZuNFe::CarregarEndpoints() {
    endpoints_ = EndpointTable(Configuracoes.Arquivos.IniServicos);
}

void TZuNFe::GerarNFe() {
    for (std::size_t i = 0; i < NotasFiscais.Count(); ++i) {
        NotaFiscalXml& nota = NotasFiscais[i];
        TNFeXmlGerado gerado = GerarXmlNFe(nota.NFe, OpcoesXml, RespTec.IdCSRT, RespTec.CSRT);
        nota.XMLOriginal = std::string(kDeclaracaoXmlUTF8) + gerado.xml;
    }
}

std::string ChaveDaNota(const TNFe& nfe) {
    std::string id = nfe.infNFe.ID;
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find("nfe");
    if (at != std::string::npos) id.erase(at, 3);
    return id;
}

}  // namespace zunfe
