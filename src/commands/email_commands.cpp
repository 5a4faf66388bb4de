// enviaremail: one note's XML, its DANFE PDF and the cancellation event file
// to one address. Nothing is written to the database: the e-mail worker reads
// the answer and records the outcome itself.
#include <filesystem>
#include <system_error>

#include "commands/command_handlers.h"
#include "common/engine_error.h"
#include "db/record_operations.h"
#include "output/danfe_files.h"
#include "output/mail_smtp.h"

namespace zunfe {

namespace {

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The DANFE of the loaded note in the PDF folder, rendered first when it is
// missing or the note is cancelled. Returns false after setting the answer.
bool PrepararPdf(CommandContext& c, const TNFe& nfe, bool cancelada, std::string& pdf) {
    TZuNFe& zu = c.engine();
    try {
        pdf = NomeArquivoDanfe(c.in.localPdf, nfe);
        if (FileExists(pdf) && !cancelada) return true;
        if (zu.DANFE == nullptr) throw EZuDFeException("Componente DANFE não configurado");
        TZuNFeDANFeRL& danfe = *zu.DANFE;
        if (danfe.Protocolo.empty() && nfe.Ide.tpEmis == TZuTipoEmissao::teDPEC)
            danfe.Protocolo = ReadDpecReceipt(c.in.db, c.numord(), c.in.row.tipoNfe);
        std::string logo;
        danfe.Logo = ReadDanfeLogo(c.in.db, c.numord(), logo) && FileExists(logo) ? logo : danfe.opcoes.Logo;
        std::filesystem::create_directories(std::filesystem::path(pdf).parent_path());
        // The override belongs to this note only.
        struct ClearProtocolo {
            TZuNFeDANFeRL& d;
            ~ClearProtocolo() { d.Protocolo.clear(); }
        } clear{danfe};
        danfe.GerarPDF(nfe, pdf);
        return true;
    } catch (const std::exception& e) {
        c.cmd.SetResposta("Erro ao criar o arquivo  " + std::string(e.what()));
        return false;
    }
}

}  // namespace

void EnviarEmail(CommandContext& c) {
    const std::string destinatario = c.cmd.Params(0);
    const std::string xml = c.cmd.Params(1);
    const bool comPdf = c.cmd.Params(2) == "1";
    const bool cancelada = c.cmd.Params(3) == "C";
    const std::string extra = c.cmd.Params(4);

    if (!FileExists(xml)) {
        c.cmd.SetResposta("Arquivo " + xml + " não encontrado.");
        return;
    }
    TZuNFe& zu = c.engine();
    zu.NotasFiscais.Clear();
    zu.NotasFiscais.LoadFromFile(xml);
    if (zu.NotasFiscais.Count() == 0) throw EZuDFeException("Nenhuma NF-e encontrada em " + xml);

    const std::string anexoExtra = cancelada && FileExists(extra) ? extra : std::string();
    std::string pdf;
    if (comPdf && !PrepararPdf(c, zu.NotasFiscais[0].NFe, cancelada, pdf)) return;

    const CommandMail& mail = c.in.mail;
    const bool textoCancelamento = cancelada && !mail.assuntoCancelado.empty();
    MensagemEmail mensagem{.remetente = mail.usuario,
                           .destinatario = destinatario,
                           .assunto = textoCancelamento ? mail.assuntoCancelado : mail.assunto,
                           .corpo = textoCancelamento ? mail.mensagemCancelado : mail.mensagem,
                           .arquivoXml = xml,
                           .arquivoPdf = pdf,
                           .arquivoExtra = anexoExtra};
    const ServidorSmtp servidor{.host = mail.host,
                                .porta = mail.porta,
                                .usuario = mail.usuario2,
                                .senha = mail.senha,
                                .ssl = mail.ssl,
                                .tls = mail.tls,
                                .caBundle = mail.caBundle};
    try {
        EnviarEmailSMTP(servidor, mensagem);
        c.cmd.SetResposta("Email enviado com sucesso");
    } catch (const std::exception& e) {
        c.cmd.SetResposta("Erro ao enviar email. " + std::string(e.what()));
    }
}

}  // namespace zunfe
