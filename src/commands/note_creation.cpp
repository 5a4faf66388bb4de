// The creation steps every creating command shares: the note assembled from the
// ERP tables, its XML generated, signed and validated, then saved and held.
#include <filesystem>
#include <fstream>

#include "assembly/montar_nfe.h"
#include "commands/command_handlers.h"
#include "common/text_encoding.h"
#include "dfe/dfe_ssl.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {

// Returns the signed XML with a UTF-8 declaration in front, or nullopt after Fail records the
// failed step with its own code from f (assembly, generation or validation). On success it leaves
// the key in work.chave and appends the generation alerts to work.alertas.
std::optional<std::string> CreateSignedNote(CommandContext& c, Pane* pane, const CreationFailures& f) {
    TZuNFe& zu = c.engine();
    int ambiente = 2;
    try {
        ambiente = std::stoi(c.cmd.Params(0));
    } catch (const std::exception&) {
        ambiente = 0;  // the assembly refuses it with its own record
    }
    MontagemEntrada entrada;
    entrada.numord = c.in.row.numord;
    entrada.ambiente = ambiente;
    entrada.filial = c.in.row.filial;
    entrada.tipoNota = c.in.row.tipoNfe;
    entrada.painelCriacao = c.in.panes.criacao;
    entrada.painelContingencia = c.in.panes.contingencia;
    entrada.pump = c.in.pump;
    MontagemOpcoes opcoes;
    opcoes.pastaPrograma = zu.Configuracoes.Arquivos.PathSchemas.parent_path();
    opcoes.mostrarResponsavel = zu.RespTec.Mostrar;
    // A configured CSRT is used for both environments. Otherwise the options keep the values
    // MontagemOpcoes starts with.
    if (!zu.RespTec.CSRT.empty()) opcoes.csrtProducao = opcoes.csrtHomologacao = zu.RespTec.CSRT;
    NFeMontada nota;
    if (!MontarNFeDoBanco(c.in.db, entrada, opcoes, nota)) {
        c.Fail(
            pane, f.state, f.assemblyCode, f.assemblyHistory,
            "Erro ao gerar arquivo NFe. Mensagem: Verifique as tabelas referentes à nota fiscal eletrônica");
        return std::nullopt;
    }
    c.Pump();

    TNFeXmlGerado gerado;
    c.Progress(pane, ". Gerando arquivo xml...");
    try {
        gerado = GerarXmlNFe(nota.nfe, zu.OpcoesXml, nota.idCSRT, nota.csrt);
    } catch (const std::exception& e) {
        c.Fail(pane, f.state, f.generationCode, "Erro ao gerar arquivo NFe.",
               std::string("Erro ao gerar arquivo NFe. Mensagem: ") + e.what());
        return std::nullopt;
    }
    c.Progress(pane, ". Arquivo xml gerado com sucesso");
    for (const auto& alerta : gerado.alertas) c.work.alertas += alerta;

    std::string assinado;
    try {
        assinado = AssinarDocumento(zu.SSL, gerado.xml, TDocumentoAssinado::NFe);
        std::string erro;
        // The schema is checked against the signed text, so the Signature element is part of what
        // is validated.
        const std::string schema = (zu.Configuracoes.Arquivos.PathSchemas / "nfe_v4.00.xsd").string();
        if (!zu.SSL.Validar(assinado, schema, erro)) throw std::runtime_error(erro);
    } catch (const std::exception& e) {
        c.Fail(pane, f.state, f.validationCode, "Erro ao validar arquivo NFe.",
               std::string("Erro ao validar arquivo NFe. Mensagem: ") + e.what());
        return std::nullopt;
    }
    c.Progress(pane, ". Arquivo xml validado com sucesso");
    c.Pump();
    c.work.chave = gerado.chave;
    return std::string(kDeclaracaoXmlUTF8) + assinado;
}

// Creates the folder, writes the bytes unchanged and checks the stream after close, so a failed
// write throws before the engine holds the note.
void SaveAndHoldNote(CommandContext& c, const std::string& path, const std::string& documento) {
    const std::filesystem::path pasta = std::filesystem::path(path).parent_path();
    if (!pasta.empty()) std::filesystem::create_directories(pasta);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << documento;
    out.close();
    if (!out) throw std::runtime_error("Não foi possível gravar o arquivo " + path);
    HoldNote(c, documento);
}

void HoldNote(CommandContext& c, const std::string& documento) {
    // The services send the notes the engine holds: this one alone.
    c.engine().NotasFiscais.Clear();
    c.engine().NotasFiscais.LoadFromString(documento);
}

}  // namespace zunfe
