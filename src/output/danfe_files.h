#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/activity_log.h"
#include "nfe/nfe_classes.h"
#include "output/danfe_pdf.h"

namespace zunfe {

// The database reads of GerarPDFDanfe, bound by the command layer to the
// record operations (ReadDpecReceipt, ReadDanfeLogo with the note's numord).
struct DanfeRegistros {
    std::function<std::string()> lerReciboDpec;
    // False when the read failed; the record operation has then written its
    // inconsistency, history and log lines.
    std::function<bool(std::string& logo)> lerLogoDanfe;
};

struct PedidoDanfe {
    std::string numord;
    std::string pastaPdf;
    std::string origem;  // "criacao", "dpec" or "contingencia"
};

// "criacao" and "dpec" report to "Novas NFes", the rest to "Contingência de NFes".
struct DanfePaineis {
    Pane* novasNFes = nullptr;
    Pane* contingencia = nullptr;
};

// The PDF folder plus the note's access key and "-nfe.pdf". Raises when the
// note's Id does not end in a 44-digit key, so no name is ever built from
// anything else.
std::string NomeArquivoDanfe(const std::string& pastaPdf, const TNFe& nfe);

// Renders the DANFE of the loaded note (nullptr: none loaded) into the PDF
// folder unless the file exists, and logs the outcome; never raises.
void GerarPDFDanfe(TZuNFeDANFeRL& danfe, const TNFe* nfe, const DanfeRegistros& registros,
                   const PedidoDanfe& pedido, const DanfePaineis& paineis);

}  // namespace zunfe
