#pragma once
#include <filesystem>
#include <string>

#include "nfe/nfe_classes.h"
#include "output/danfe_options.h"

namespace zunfe {

// The DANFE report: the settings applied once at start, plus the two values
// the commands change per note.
class TZuNFeDANFeRL {
  public:
    TDanfeOptions opcoes;
    std::string Protocolo;   // replaces the protocol shown (the EPEC receipt)
    std::string Logo;        // logo of the note being rendered; empty: the settings' logo
    std::string ArquivoPDF;  // the file of the last ImprimirDANFEPDF

    // Renders the note into the PathPDF folder (or "pdf" under the program's
    // folder) as its key + "-nfe.pdf", creating the folder when missing.
    void ImprimirDANFEPDF(const TNFe& nfe);
    // Renders the note into `arquivo`, in a folder that exists, replacing only
    // a regular file; the file appears whole or not at all.
    void GerarPDF(const TNFe& nfe, const std::filesystem::path& arquivo);
    // The PDF bytes of the note's DANFE.
    std::string GerarPDFEmMemoria(const TNFe& nfe);
};

// The service's PDF folder, created when missing.
void CriarPastaPDF(const std::filesystem::path& pasta);

// Liberation faces standing in for the three fonts the settings offer.
const char* FamiliaFonte(TDanfeFonte fonte);

}  // namespace zunfe
