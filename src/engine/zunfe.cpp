/*
 * Builds the engine with its services context tied to the SSL object, configuration, endpoint
 * table and note list. Each note's XML is then regenerated from the writer options and technical
 * responsible data, with the UTF-8 declaration put in front.
 */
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
    // The table is read again from the file named in the configuration each time this is called.
    endpoints_ = EndpointTable(Configuracoes.Arquivos.IniServicos);
}

void TZuNFe::GerarNFe() {
    for (std::size_t i = 0; i < NotasFiscais.Count(); ++i) {
        NotaFiscalXml& nota = NotasFiscais[i];
        TNFeXmlGerado gerado = GerarXmlNFe(nota.NFe, OpcoesXml, RespTec.IdCSRT, RespTec.CSRT);
        nota.XMLOriginal = std::string(kDeclaracaoXmlUTF8) + gerado.xml;
    }
}

}  // namespace zunfe
