/*
 * Builds a DANFE PDF path from the note's access key and renders the PDF at most once per file.
 * GerarPDFDanfe picks the log pane from the request origin and fills the protocol with the EPEC
 * receipt when a DPEC note has none. It then reads the logo, creates the folder and draws, and
 * logs OK or the exception text.
 */
#include "output/danfe_files.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "common/engine_error.h"

namespace zunfe {

std::string NomeArquivoDanfe(const std::string& pastaPdf, const TNFe& nfe) {
    const std::string& id = nfe.infNFe.ID;
    // The key is the Id's last 44 characters: a 47-character Id with a 3-letter prefix yields its
    // 44 digits.
    const std::string chave = id.size() >= 44 ? id.substr(id.size() - 44) : id;
    if (chave.size() != 44 ||
        !std::all_of(chave.begin(), chave.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw EZuDFeException("Chave de acesso inválida no Id da NF-e: " + id);
    std::string nome = pastaPdf;
    if (nome.empty() || nome.back() != '/') nome += '/';
    return nome + chave + "-nfe.pdf";
}

void GerarPDFDanfe(TZuNFeDANFeRL& danfe, const TNFe* nfe, const DanfeRegistros& registros,
                   const PedidoDanfe& pedido, const DanfePaineis& paineis) {
    if (!nfe) return;
    Pane* pane =
        pedido.origem == "criacao" || pedido.origem == "dpec" ? paineis.novasNFes : paineis.contingencia;
    std::string arquivo;
    try {
        if (danfe.Protocolo.empty() && nfe->Ide.tpEmis == TZuTipoEmissao::teDPEC && registros.lerReciboDpec)
            danfe.Protocolo = registros.lerReciboDpec();
        arquivo = NomeArquivoDanfe(pedido.pastaPdf, *nfe);
        std::error_code ec;
        // An existing file is not redrawn but is still logged as OK; with an error_code, exists
        // reports false instead of raising.
        if (!std::filesystem::exists(arquivo, ec)) {
            std::string logo;
            // A failed logo read stops here with no log line, since the record operation has
            // already written its own.
            if (registros.lerLogoDanfe && !registros.lerLogoDanfe(logo)) {
                danfe.Protocolo.clear();
                return;
            }
            danfe.Logo =
                !logo.empty() && std::filesystem::is_regular_file(logo, ec) ? logo : danfe.opcoes.Logo;
            CriarPastaPDF(std::filesystem::path(arquivo).parent_path());
            danfe.GerarPDF(*nfe, arquivo);
        }
        AddPaneLine(pane, FormatLogLine(
                              "OK", "Numord: " + pedido.numord + ". Arquivo gerado com sucesso: " + arquivo));
    } catch (const std::exception& e) {
        AddPaneLine(pane, FormatLogLine("ERRO", "Numord: " + pedido.numord + ". Erro ao gerar arquivo : " +
                                                    arquivo + ". Erro: " + e.what()));
    }
    // The override belongs to this note only: left in place it would print
    // one note's EPEC receipt on the next note's DANFE.
    danfe.Protocolo.clear();
}

}  // namespace zunfe
