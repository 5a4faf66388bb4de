#pragma once
// The correction-letter worker: the letters (CC-e) the ERP files in
// CARTACORRECAO go to the SEFAZ as events, one per lote, with the next sequence
// number of their note; the protocol and outcome go back into the letter, the
// event file into the XML archive. A second routine mails the registered
// letters to the note's customer or supplier and to the audit address.
#include <functional>
#include <string>
#include <string_view>

#include "common/activity_log.h"
#include "db/db_context.h"
#include "engine/zunfe.h"
#include "workers/email_worker.h"

namespace zunfe {

// Letter states of CARTACORRECAO.RSITUACAO.
inline constexpr int kCartaPendente = 35911;
inline constexpr int kCartaEnviando = 35912;
inline constexpr int kCartaRegistrada = 35914;
inline constexpr int kCartaRejeitada = 35915;

struct CartasCorrecaoEntrada {
    TZuNFe& engine;
    const DbContext& db;   // db.logFile: the correction-letter file (empty: none is kept)
    Pane* pane = nullptr;  // "Carta Correção"
    std::string filial{};  // branch setting, empty for all
    bool fuso = false;     // event time one hour behind the clock
    bool salvarXmlBd = false;
    EmailSettings mail{};  // mailing only
    std::function<void()> pump{};
};

// The statements: the ERP's SQL Server and Oracle texts, and the same
// statements in the forms PostgreSQL and SQLite accept.
namespace CartaCorrecaoSql {
std::string cartasPendentes(const Dialect& dialect, std::string_view filial);
// The highest sequence (15 digits, zero-padded) among the note's letters that
// have a protocol; "0" when there is none.
std::string sequencia(const Dialect& dialect, std::string_view numord);
std::string reservar(std::string_view oid);
std::string atualizarItem(const Dialect& dialect, std::string_view oid, std::string_view codigo,
                          std::string_view observacao);
std::string gravarProtocolo(const Dialect& dialect, std::string_view protocolo, int situacao,
                            std::string_view oid);
std::string cartasParaEmail(const Dialect& dialect, std::string_view filial);
std::string gravarEmail(int email, std::string_view oid);
}  // namespace CartaCorrecaoSql

// The condition of use the NF-e manual fixes for every correction letter.
extern const char* const kCondicaoUsoCCe;

// The event file of a letter under the event folder: the month folder of the
// key (when months are separated), "110110", the key, the two-digit sequence
// and "-procEventoNFe.xml".
std::string ArquivoCartaCorrecao(const TConfiguracoesNFe& conf, const std::string& chave, int sequencia);

// Sends every pending letter of the configured branches. Per-letter errors are
// logged and the next letter follows; an error of the selection ends the
// routine with a pane and a history line.
void ProcessarCartasCorrecao(const CartasCorrecaoEntrada& in);

// Mails every registered letter not yet mailed, one message per address, and
// records EMAIL 1 (mailed) or 2 (failed).
void EnviarEmailCartasCorrecao(const CartasCorrecaoEntrada& in);

}  // namespace zunfe
