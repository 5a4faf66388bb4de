#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/activity_log.h"
#include "db/db_context.h"
#include "nfe/nfe_classes.h"

// Filling one NF-e from the ERP's invoice tables (dadosnotanfe and its side
// tables), identified everywhere by the order number.
namespace zunfe {

// The system maker's identification in infRespTec: a product constant.
struct ResponsavelTecnico {
    std::string_view CNPJ, xContato, email, fone;
};
inline constexpr ResponsavelTecnico kResponsavelTecnico{"07481325000182", "Suporte ZUNFe Orbimax",
                                                        "suporte@orbimax.com.br", "1133334444"};

// Defaults of the CSRT settings (the tokens that identify the technical
// responsible towards SEFAZ, one per environment). They are keys: the settings
// file may replace them.
inline constexpr std::string_view kCsrtProducaoPadrao = "88M8P6NUGB9VIAKIKMXQ13G0WJANK76USDZ2";
inline constexpr std::string_view kCsrtHomologacaoPadrao = "ALR93TVAMC5H2QF7M4STUJ4K5FWX4IDOLMKL";

// What the assembly takes from the settings.
struct MontagemOpcoes {
    std::filesystem::path pastaPrograma;  // holds the MunIBGE folder
    bool mostrarResponsavel = false;
    std::string csrtProducao{kCsrtProducaoPadrao};
    std::string csrtHomologacao{kCsrtHomologacaoPadrao};
    std::string versao;  // goes into verProc; empty: this program's version, as the window caption shows it
};

// One call of the creating commands.
struct MontagemEntrada {
    std::string numord;
    std::string comando = "criarenviarnfe";  // "enviardpecnfe"; anything else is the FS-DA kind
    int ambiente = 2;                        // 1 production, 2 homologation
    std::string filial;                      // the branch setting, for the queue row
    std::string tipoNota = "S";
    Pane* painelCriacao = nullptr;
    Pane* painelContingencia = nullptr;  // the FS-DA kind reports here
    std::function<void()> pump;          // lets the window breathe between rows
    // false: a failure only goes to the pane (an operator's trial assembly must
    // not move the invoice's queue row or states)
    bool registrarFalhas = true;
};

struct NFeMontada {
    TNFe nfe;
    TZuTipoEmissao formaEmissao = TZuTipoEmissao::teNormal;  // the engine's form of emission
    std::string logoDanfe;                                   // dadosnotanfe.logodanfe, trimmed
    int idCSRT = 0;                                          // with csrt, what the writer needs for hashCSRT
    std::string csrt;
};

// Builds the document of entrada.numord into `out` (reset first). False after a
// failure recorded in the database (codes N01-N03, D01-D03, T01-T03), the log
// file and the pane; `out` then holds the partly filled document, which must
// not be sent.
bool MontarNFeDoBanco(const DbContext& db, const MontagemEntrada& entrada, const MontagemOpcoes& opcoes,
                      NFeMontada& out);

// The references statement of the dialect for an outgoing (true) or incoming note.
std::string ReferencesSql(const Dialect& dialect, std::string_view numord, bool saida);

}  // namespace zunfe
