#pragma once
#include <string>
#include <string_view>

#include "db/db_context.h"

// The record operations on the queue and record tables. None raises: database
// errors become inconsistency, history and log lines, and the failure value;
// inside an outcome batch (RecordBatch::Kind::Outcome) they raise
// DatabaseFailure instead.
namespace zunfe {

// Emission modes of the ERP register (DadosModoEmissaoNFe.rtipoemissao).
inline constexpr int kModoNormal = 33963;
inline constexpr int kModoDpec = 33964;
inline constexpr int kModoEpec = 37499;
inline constexpr int kModoFsda = 33965;
inline constexpr int kModoSvc = 37277;

void UpdateQueueState(const DbContext& db, std::string_view novo, std::string_view anterior,
                      std::string_view numord, std::string_view filial, std::string_view tipo);
void InsertInconsistency(const DbContext& db, std::string_view code, std::string_view text,
                         std::string_view numord);
void InsertHistory(const DbContext& db, std::string_view text, std::string_view numord);
void DeleteQueueRow(const DbContext& db, std::string_view numord, std::string_view filial,
                    std::string_view tipo);
// Puts a row being worked on back to its waiting state (`sitanterior`): its
// action is not over and the next cycle takes it again.
void ReleaseQueueRow(const DbContext& db, std::string_view numord, std::string_view tipo);
void UpsertReturnQueue(const DbContext& db, std::string_view state, std::string_view numord,
                       std::string_view tipo);
void UpdateComplementState(const DbContext& db, std::string_view state, std::string_view numord,
                           std::string_view tipo);
std::string ReadComplementState(const DbContext& db, std::string_view numord, std::string_view tipo);
std::string ReadReceipt(const DbContext& db, std::string_view numord, std::string_view tipo);
std::string ReadAccessKey(const DbContext& db, std::string_view numord, std::string_view tipo);

struct KeyAndProtocol {
    std::string chave;
    std::string protocolo;
    std::string recibo;
    std::string lote;
    DbDateTime dhProtocolo;
};
// True when the row was written; false when it was refused (a key of another
// invoice or beside another stored key, a value that is not digits, missing
// fields) or the statement failed.
bool UpdateKeyAndProtocol(const DbContext& db, std::string_view numord, std::string_view tipo,
                          KeyAndProtocol data);

void UpdateEstimatedTime(const DbContext& db, std::string_view numord, std::string_view time);
// `readFailed`, when given, tells a database error apart from a note without protocol.
std::string ReadProtocol(const DbContext& db, std::string_view numord, std::string_view tipo,
                         bool* readFailed = nullptr);
std::string ReadDpecReceipt(const DbContext& db, std::string_view numord, std::string_view tipo);
void UpdateCancelProtocol(const DbContext& db, std::string_view numord, std::string_view tipo,
                          std::string_view protocolo, const DbDateTime& when);
void UpdateInutProtocol(const DbContext& db, std::string_view numord, std::string_view tipo,
                        std::string_view protocolo, const DbDateTime& when);
std::string ReadContingencyFlag(const DbContext& db, std::string_view numord, std::string_view tipo);
std::string ReadInvoiceNumber(const DbContext& db, std::string_view numord);
void UpdateInutJustification(const DbContext& db, std::string_view numord, std::string_view justificativa);
void UpdateDpecReceipt(const DbContext& db, std::string_view numord, std::string_view tipo,
                       std::string_view recibo, const DbDateTime& when);

// The branch's emission mode (33963 when none is registered or on error); 0 for an
// empty numord. xjust and dhcont are set only when a mode row is found.
int LerModoEmissao(const DbContext& db, std::string_view numord, std::string_view filial, std::string& xjust,
                   DbDateTime& dhcont);

// Empties logoDanfe, then fills it from dadosnotanfe.logodanfe; false after an error.
bool ReadDanfeLogo(const DbContext& db, std::string_view numord, std::string& logoDanfe);

void GravarTpEmis(const DbContext& db, std::string_view numord, std::string_view tpEmis);
void GravarJustificativaContingencia(const DbContext& db, std::string_view numord,
                                     std::string_view justificativa, const DbDateTime& when);
// True: no EPEC/DPEC receipt, go on; false: the queue row was moved to state "5".
bool VerificarReciboEPEC(const DbContext& db, std::string_view numord, std::string_view tipo);
bool ValidateSpecialRegime(const DbContext& db, std::string_view numord);
bool ValidateSalesReturn(const DbContext& db, std::string_view numord);

// "( '01', '02' )" from the branch setting 01,02; kept until ClearBranchListCache.
std::string BuildBranchList(std::string_view filial);
// Called by every engine set-up, so a saved branch setting takes effect.
void ClearBranchListCache();

// True when a key of emission type `chaveTpEmis` may not be sent in mode `modoTpEmis`.
bool KeyModeConflict(std::string_view chaveTpEmis, std::string_view modoTpEmis);

void GravarFlagEmail(const DbContext& db, std::string_view valor, std::string_view numord);

// TIPOXML of NOTA_ELETRONICA_XML.
enum TipoXml {
    kXmlAutorizada = 1,
    kXmlAutorizadaContingencia = 2,
    kXmlCriada = 3,
    kXmlEpec = 4,
    kXmlInutilizacao = 5,
    kXmlCancelamento = 6,
    kXmlCartaCorrecao = 7,
    kXmlDpec = 9,
    kXmlFsda = 10,
};

struct ArquivoXml {
    int tipoXml = 0;
    bool salvarXmlBd = false;
    std::string caminho;   // the file archived
    std::string tipoNota;  // "S" or "E"
    std::string chave;
};
void ArquivarXml(const DbContext& db, const ArquivoXml& arquivo, std::string_view numord);

}  // namespace zunfe
