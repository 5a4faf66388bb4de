// The DANFE of an authorized note is rendered before its outcome is recorded,
// so that a kill after the record never leaves the note without its PDF. When
// the render fails (the PDF folder cannot be written, the disk is full) the
// outcome is recorded all the same, and a small file in the NF-e folder's
// "danfe-pendente" folder keeps the note's numord, type, origin and nfeProc
// path until a later cycle renders the PDF from that nfeProc.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "commands/command_handlers.h"
#include "common/durable_file.h"
#include "db/record_operations.h"
#include "dfe/nfe_servicos.h"
#include "output/danfe_files.h"

namespace zunfe {

namespace {

constexpr const char* kPendingFolder = "danfe-pendente";

std::filesystem::path PendingFolder(const TZuNFe& zu) {
    const std::string& pasta = zu.Configuracoes.Geral.PathSalvar;
    if (pasta.find_first_not_of(' ') == std::string::npos) return {};
    return std::filesystem::path(pasta) / kPendingFolder;
}

bool PdfExists(const std::string& localPdf, const TNFe& nfe) {
    try {
        std::error_code ec;
        return std::filesystem::is_regular_file(NomeArquivoDanfe(localPdf, nfe), ec);
    } catch (const std::exception&) {
        return false;
    }
}

struct PendingDanfe {
    std::string numord, tipoNfe, origem, nfeProc;
};

void RenderDanfe(TZuNFe& zu, const TNFe* nfe, const DbContext& db, const RowContext& row,
                 const CommandPanes& panes, const std::string& localPdf, std::string_view origem) {
    if (zu.DANFE == nullptr) return;
    DanfeRegistros registros{
        .lerReciboDpec = [&db, &row] { return ReadDpecReceipt(db, row.numord, row.tipoNfe); },
        .lerLogoDanfe = [&db, &row](std::string& logo) { return ReadDanfeLogo(db, row.numord, logo); }};
    GerarPDFDanfe(*zu.DANFE, nfe, registros,
                  {.numord = row.numord, .pastaPdf = localPdf, .origem = std::string(origem)},
                  {.novasNFes = panes.criacao, .contingencia = panes.contingencia});
}

}  // namespace

void CommandContext::ProduceDanfe(std::string_view modo) const {
    if (in.localPdf.find_first_not_of(' ') == std::string::npos) return;
    TZuNFe& zu = engine();
    const TNFe* nfe = zu.NotasFiscais.Count() > 0 ? &zu.NotasFiscais[0].NFe : nullptr;
    RenderDanfe(zu, nfe, in.db, in.row, in.panes, in.localPdf, modo);
}

void CommandContext::DanfeBeforeRecording(std::string_view modo) const {
    if (in.localPdf.find_first_not_of(' ') == std::string::npos) return;
    ProduceDanfe(modo);
    TZuNFe& zu = engine();
    if (zu.DANFE == nullptr || zu.NotasFiscais.Count() == 0) return;
    const NotaFiscalXml& nota = zu.NotasFiscais[0];
    if (PdfExists(in.localPdf, nota.NFe)) return;
    const std::filesystem::path pasta = PendingFolder(zu);
    std::error_code ec;
    const std::string chave = ChaveDaNota(nota.NFe);
    if (!pasta.empty() && chave.size() == 44) {
        const std::string proc = NomeArquivoNota(zu.Contexto(), nota).string();
        ec = CreateFoldersDurably(pasta);
        if (!ec)
            ec = WriteFileDurably(pasta / (chave + ".txt"), numord() + "\n" + in.row.tipoNfe + "\n" +
                                                                std::string(modo) + "\n" + proc + "\n");
    } else {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (ec) {
        const std::string line = FormatLogLine(
            "ERRO",
            "Numord: " + numord() + ". DANFE não gerado e não agendado para nova tentativa: " + ec.message());
        AppendFileLine(in.db.logFile, line);
        AddPaneLine(modo == "criacao" ? in.panes.criacao : in.panes.contingencia, line);
    }
}

void GerarDanfesPendentes(TZuNFe& zu, const DbContext& db, const CommandPanes& panes,
                          const std::string& filial, const std::string& localPdf) {
    if (localPdf.find_first_not_of(' ') == std::string::npos || zu.DANFE == nullptr) return;
    const std::filesystem::path pasta = PendingFolder(zu);
    std::error_code ec;
    if (pasta.empty() || !std::filesystem::is_directory(pasta, ec)) return;
    for (const auto& entry : std::filesystem::directory_iterator(pasta, ec)) {
        if (entry.path().extension() != ".txt") continue;
        PendingDanfe p;
        {
            std::ifstream in(entry.path());
            std::getline(in, p.numord);
            std::getline(in, p.tipoNfe);
            std::getline(in, p.origem);
            std::getline(in, p.nfeProc);
        }
        zu.NotasFiscais.Clear();
        try {
            zu.NotasFiscais.LoadFromFile(p.nfeProc);
        } catch (const std::exception&) {
            // The nfeProc is not there (yet): the note waits for its own record.
            continue;
        }
        if (zu.NotasFiscais.Count() == 0) continue;
        const TNFe& nfe = zu.NotasFiscais[0].NFe;
        if (!PdfExists(localPdf, nfe))
            RenderDanfe(zu, &nfe, db, {.filial = filial, .numord = p.numord, .tipoNfe = p.tipoNfe}, panes,
                        localPdf, p.origem);
        if (PdfExists(localPdf, nfe)) {
            std::filesystem::remove(entry.path(), ec);
            SyncFolder(pasta);
        }
    }
    zu.NotasFiscais.Clear();
}

}  // namespace zunfe
