#pragma once
#include <string>

#include "fixtures/nfe_samples.h"
#include "nfe/access_key.h"
#include "nfe/nfe_classes.h"

// A fixture note as the engine holds it after authorization: with its access
// key (the writer would set it) and the SEFAZ protocol.
namespace zunfe::test {

inline void RefazerChave(TNFe& nfe) {
    DadosChaveAcesso dados;
    dados.cUF = nfe.Ide.cUF;
    dados.dEmi = nfe.Ide.dEmi;
    dados.documento = nfe.Emit.CNPJCPF;
    dados.modelo = nfe.Ide.modelo;
    dados.serie = nfe.Ide.serie;
    dados.nNF = nfe.Ide.nNF;
    dados.tpEmis = nfe.Ide.tpEmis;
    dados.cNF = nfe.Ide.cNF;
    nfe.infNFe.ID = "NFe" + MontarChaveAcesso(dados);
}

inline TNFe Autorizada(TNFe nfe) {
    RefazerChave(nfe);
    nfe.procNFe.cStat = 100;
    nfe.procNFe.xMotivo = "Autorizado o uso da NF-e";
    nfe.procNFe.nProt = "135260001234567";
    nfe.procNFe.dhRecbto = {2026, 3, 10, 14, 6, 40};
    return nfe;
}

inline TNFe NotaAutorizada(std::string_view nome) {
    return Autorizada(NFeSample(nome));
}

}  // namespace zunfe::test
