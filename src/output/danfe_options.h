#pragma once
#include <string>

#include "nfe/nfe_enums.h"

namespace zunfe {

// The three faces the DANFE offers; the PDF uses their metric twins.
enum class TDanfeFonte : uint8_t { ffTimesNewRoman, ffCourierNew, ffArial };

// Unit, quantity and unit value of an item: commercial only, or commercial
// over taxable.
enum class TImprimirUnidQtdeValor : uint8_t { iuComercial, iuComercialETributavel };

// Where the payments go: nowhere, into the additional information, or a block of their own.
enum class TExibeCampoDePagamento : uint8_t { eipNunca, eipAdicionais, eipQuadro };

struct TDanfeCasasDecimais {
    int qCom = 2;      // quantity decimals (2 to 4)
    int vUnCom = 2;    // unit value decimals (2 to 4)
    int Aliquota = 2;  // rate decimals
};

// Point sizes; values outside the ranges of the settings tab are brought back into them.
struct TDanfeFonteConfig {
    TDanfeFonte Nome = TDanfeFonte::ffArial;
    int TamanhoFonteRazaoSocial = 8;                // 6..36
    int TamanhoFonteEndereco = 8;                   // 4..36
    int TamanhoFonteDemaisCampos = 8;               // 4..36
    int TamanhoFonteInformacoesComplementares = 8;  // 4..36
};

// Everything the DANFE report takes from the settings. The engine set-up
// fills it once; the values here are the report's own defaults.
struct TDanfeOptions {
    TZuTipoImpressao TipoDANFE = TZuTipoImpressao::tiRetrato;
    std::string Logo;  // logo file of the settings (PNG or JPEG)
    bool ExpandeLogoMarca = false;
    std::string Site;
    std::string Email;
    std::string MarcadAgua;  // image (PNG) behind the item area, when the file exists
    bool ImprimeDescPorPercentual = false;
    bool ImprimeTotalLiquido = false;
    TImprimirUnidQtdeValor ImprimeValor = TImprimirUnidQtdeValor::iuComercial;
    TDanfeCasasDecimais CasasDecimais;
    TDanfeFonteConfig Fonte;
    int AltLinhaComun = 24;   // report units (1/96 inch), 10..100
    int LarguraCodProd = 54;  // report units, 1..100
    std::string Sistema;      // foot of the additional information
    std::string Usuario;      // print stamp line; the service sets none
    double MargemSuperior = 7, MargemInferior = 7, MargemEsquerda = 5, MargemDireita = 5;  // millimetres
    std::string PathPDF;        // empty: the folder "pdf" under PastaPrograma
    std::string PastaPrograma;  // the executable's (or settings file's) folder
    bool ExibeCampoFatura = true;
    TExibeCampoDePagamento ExibeCampoDePagamento = TExibeCampoDePagamento::eipQuadro;
    bool ExibeDadosDocReferenciados = false;
    bool ExibeResumoCanhoto = true;
    std::string TextoResumoCanhoto;  // replaces the built summary when set
    bool Cancelada = false;
    // Printed under "Consulta de autenticidade no portal nacional da NF-e".
    std::string UrlConsulta = "www.nfe.fazenda.gov.br/portal";
};

}  // namespace zunfe
