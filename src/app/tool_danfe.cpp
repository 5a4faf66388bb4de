// zunfe-tool danfe: the DANFE of an NF-e or nfeProc file, with the report's default settings.
#include <exception>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool_commands.h"
#include "app/tool_files.h"
#include "nfe/nfe_xml_reader.h"
#include "output/danfe_pdf.h"

namespace zunfe {

namespace {

// Renders the first NF-e found in an XML file as a DANFE PDF, in portrait unless --landscape is
// given. The input is read through LerArquivoDeEntrada with the XML size limit, and the output
// path is echoed on success.
constexpr std::string_view kUsoDanfe = "uso: zunfe-tool danfe <ARQUIVO.xml> <SAIDA.pdf> [--landscape]";

int UsoDanfe(std::string_view erro) {
    std::cerr << erro << '\n' << kUsoDanfe << '\n';
    return 2;
}

}  // namespace

int ToolDanfe(std::span<char*> args) {
    std::vector<std::string_view> posicionais;
    bool paisagem = false;
    // --landscape may appear anywhere. Any other argument starting with "--" is refused, and
    // everything else, a lone "-" included, counts as a file name.
    for (const std::string_view a : args) {
        if (a == "--landscape")
            paisagem = true;
        else if (a.starts_with("--"))
            return UsoDanfe("opção desconhecida: " + std::string(a));
        else
            posicionais.push_back(a);
    }
    if (posicionais.size() != 2) return UsoDanfe("informe o arquivo XML e o arquivo PDF");

    try {
        TNotasFiscaisXml notas;
        notas.LoadFromString(LerArquivoDeEntrada(posicionais[0], kLimiteArquivoXml));
        if (notas.Count() == 0) {
            std::cerr << "Nenhuma NF-e no arquivo: " << posicionais[0] << '\n';
            return 1;
        }
        TZuNFeDANFeRL danfe;
        danfe.opcoes.TipoDANFE = paisagem ? TZuTipoImpressao::tiPaisagem : TZuTipoImpressao::tiRetrato;
        // Only notas[0] is rendered, even when the file holds several notes.
        danfe.GerarPDF(notas[0].NFe, std::filesystem::path(posicionais[1]));
        std::cout << posicionais[1] << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace zunfe
