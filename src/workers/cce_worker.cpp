/*
 * Sends the ERP's pending correction letters as events and then mails the registered ones.
 * ProcessarCartasCorrecao selects letters at RSITUACAO 35911, and for each one EnvioCarta computes
 * the next sequence and claims the row by moving it to 35912. It builds one event for the engine's
 * EnvEvento service, writes the protocol and final status back, and archives the returned XML.
 * EnviarEmailCartasCorrecao selects letters at 35914 with EMAIL = 0, finds each one's event file
 * and mails it, setting EMAIL to 1 or 2. Every SQL text comes from CartaCorrecaoSql per dialect,
 * and the status guards in reservar and gravarProtocolo keep a row from being claimed or stamped
 * twice.
 */
#include "workers/cce_worker.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <soci/soci.h>

#include "assembly/erp_row.h"
#include "commands/command_handlers.h"
#include "common/text_encoding.h"
#include "db/record_operations.h"
#include "db/sql_text.h"
#include "nfe/document_checks.h"
#include "output/mail_smtp.h"

namespace zunfe {

// Sent as the event's xCondUso; EmailCarta::Corpo repeats the same wording, split over four body
// lines.
const char* const kCondicaoUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de "
    "1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que "
    "o "
    "erro nao esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de "
    "calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao "
    "de "
    "dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de "
    "saida.";

namespace CartaCorrecaoSql {

namespace {

// An empty branch adds no filter, so every branch's letters are selected; otherwise the alias's
// FILIAL must be in the list BuildBranchList makes.
std::string PorFilial(std::string_view alias, std::string_view filial) {
    if (filial.empty()) return {};
    return " AND " + std::string(alias) + ".FILIAL in " + BuildBranchList(filial);
}

}  // namespace

// Both halves select the same seven columns: 'S' marks letters of outgoing notes and 'E' those of
// incoming notes. Incoming notes whose TPO starts with '9' are left out, and so are branches
// listed in STATUSFILANFE.
std::string cartasPendentes(const Dialect& d, std::string_view filial) {
    // Each dialect's expression yields the first character of TPO.
    const std::string primeiroTpo = d.kind() == DbKind::SqlServer ? "LEFT(S.TPO , 1)"
                                    : d.IsOracle()                ? "SUBSTR(S.TPO ,0, 1)"
                                                                  : "SUBSTR(S.TPO, 1, 1)";
    // A compound select on PostgreSQL and SQLite orders only by its own columns.
    const std::string ordem = d.kind() == DbKind::SqlServer ? " ORDER BY C.NOME, C.CODIGO " : " ORDER BY 6,2";
    // Positions 6 and 2 in the other dialects' ORDER BY are NOME and CODIGO, the same order SQL
    // Server gets by name.
    return "SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO FROM "
           "CARTACORRECAO_R C, NFSAIDACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = "
           "S.NUMORD AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) " +
           PorFilial("S", filial) +
           " UNION ALL SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'E' AS TIPO " +
           " FROM CARTACORRECAO_R C, NFENTRACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS "
           "= S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND " +
           primeiroTpo + " <> " + "'9'" + PorFilial("S", filial) + ordem;
}

// Returns the highest CODIGO among the note's letters that already have a protocol. Padding with
// fifteen zeros and keeping the rightmost fifteen characters makes the string MAX compare
// numerically: "9" and "10" become "...009" and "...010". With no such letter the query yields
// '0'.
std::string sequencia(const Dialect& d, std::string_view numord) {
    const std::string zeros = "'000000000000000'";
    const std::string n(numord);
    switch (d.kind()) {
        case DbKind::SqlServer:
            return "SELECT ISNULL(MAX(ISNULL(RIGHT(" + zeros + "+CODIGO, 15), " + "'0'" + "))," + "'0'" +
                   ") AS SEQ FROM CARTACORRECAO_R C WHERE C.OID > 7 AND LEN( C.PROTOCOLO ) > 0 AND "
                   "TWNUMORDNFS = " +
                   n;
        case DbKind::Oracle:
            return "SELECT NVL(MAX(NVL(SubStr(" + zeros + "||CODIGO, (1+LENGTH(" + "'000000000000000  '" +
                   "||CODIGO)-15 )), " + "'0'" + "))," + "'0'" +
                   ") AS SEQ FROM CARTACORRECAO_R C WHERE C.OID > 7 AND LENGTH( C.PROTOCOLO ) > 0 AND "
                   "TWNUMORDNFS = " +
                   n;
        case DbKind::PostgreSql:
        case DbKind::Sqlite:
            break;
    }
    // LENGTH(zeros||CODIGO)-14 starts the substring fifteen characters from the end: for CODIGO
    // "7" the length is 16, so it starts at 2 and keeps "000000000000007".
    return "SELECT COALESCE(MAX(COALESCE(SUBSTR(" + zeros + "||CODIGO, LENGTH(" + zeros +
           "||CODIGO)-14), '0')),'0') AS SEQ FROM CARTACORRECAO_R C WHERE C.OID > 7 AND LENGTH( C.PROTOCOLO "
           ") > 0 AND TWNUMORDNFS = " +
           n;
}

// Claims the letter only while it is still at 35911, so a second worker that got the same row
// updates nothing.
std::string reservar(std::string_view oid) {
    return "UPDATE CARTACORRECAO SET RSITUACAO = 35912 WHERE OID = " + std::string(oid) +
           " AND RSITUACAO = 35911 ";
}

// ATUALIZADOEM is always set to the dialect's current time. CODIGO and OBSERVACAO are set only
// when not blank after trimming, so one call can write just the sequence and a later one just the
// outcome.
std::string atualizarItem(const Dialect& d, std::string_view oid, std::string_view codigo,
                          std::string_view observacao) {
    const std::string agora = d.kind() == DbKind::SqlServer ? " GETDATE() "
                              : d.IsOracle()                ? "  SYSDATE "
                                                            : " " + d.NowUpper() + " ";
    std::string sql = "UPDATE ITEM SET ATUALIZADOEM = " + agora;
    if (!Trim(codigo).empty()) sql += ", CODIGO = " + Quoted(codigo);
    if (!Trim(observacao).empty()) sql += ", OBSERVACAO = " + Quoted(observacao);
    return sql + " WHERE OID = " + std::string(oid);
}

std::string gravarProtocolo(const Dialect& d, std::string_view protocolo, int situacao,
                            std::string_view oid) {
    // DATAPROTOCOLO is a bound parameter named _sDataProtocolo that the caller fills. The
    // RSITUACAO = 35912 guard leaves a letter that is no longer claimed untouched.
    return "UPDATE CARTACORRECAO SET PROTOCOLO = " + Quoted(protocolo) +
           ", RSITUACAO = " + std::to_string(situacao) + ", DATAPROTOCOLO = " +
           (d.IsOracle() ? d.DateParam("_sDataProtocolo") : d.DateParam("_sDataProtocolo") + " ") +
           " WHERE OID = " + std::string(oid) + " AND RSITUACAO = 35912 ";
}

// Column 10 is 1 for outgoing notes and 2 for incoming ones; EmailCarta reads it as the saida
// flag.
std::string cartasParaEmail(const Dialect& d, std::string_view filial) {
    const std::string ordem = d.kind() == DbKind::SqlServer ? "ORDER BY C.DATAPROTOCOLO"
                              : d.IsOracle()                ? "ORDER BY 7"
                                                            : "ORDER BY 8";
    return "SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, C.DATAPROTOCOLO, "
           "C.CORRECAO, 1 AS TIPO FROM CARTACORRECAO_R C, NFSAIDACAD NF WHERE C.OID > 7 AND C.EMAIL = 0    "
           "AND "
           "C.RSITUACAO = 35914    AND C.TWNUMORDNFS = NF.NUMORD     AND NF.FILIAL NOT IN(SELECT FILIAL FROM "
           "STATUSFILANFE)" +
           PorFilial("NF", filial) +
           " UNION ALL SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, "
           "C.DATAPROTOCOLO, C.CORRECAO, 2 AS TIPO " +
           "FROM CARTACORRECAO_R C, NFENTRACAD NF " + "WHERE C.OID > 7 AND C.EMAIL = 0 " +
           "   AND C.RSITUACAO = 35914 " + "   AND C.TWNUMORDNFS = NF.NUMORD " +
           "    AND NF.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE)" + PorFilial("NF", filial) + ordem;
}

// The flag EmailCarta writes: 1 when the letter is done with, 2 when mailing failed. Rows left at
// 0 are the ones cartasParaEmail picks up again.
std::string gravarEmail(int email, std::string_view oid) {
    return "UPDATE CARTACORRECAO SET EMAIL = " + std::to_string(email) +
           " WHERE OID > 7 AND OID = " + std::string(oid);
}

}  // namespace CartaCorrecaoSql

namespace {

// Pads to at least two digits, so 3 gives "03"; a value of 100 or more keeps all its digits.
std::string DoisDigitos(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// A zero date gives an empty text, and the body line "Data Protocolo: " is left blank.
std::string DataProtocoloTexto(const LocalDateTime& d) {
    if (d.IsZero()) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                  d.second);
    return buf;
}

bool Existe(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The letter's event file under the month folder "YYYYMM" of the given date.
std::string ArquivoNoMes(const TConfiguracoesNFe& conf, const std::string& mes, const std::string& chave,
                         int sequencia) {
    // The month folder is added only when SepararPorMes is set. With sequence 1 the name ends in
    // the key + "01-procEventoNFe.xml".
    std::filesystem::path p = conf.Arquivos.PathEvento;
    if (conf.Arquivos.SepararPorMes) p /= mes;
    p /= "110110" + chave + DoisDigitos(sequencia) + "-procEventoNFe.xml";
    return p.string();
}

// One row of cartasPendentes, every column kept as text; CODIGO comes trimmed.
struct Carta {
    std::string oid, codigo, correcao, chave, numord, nome, tipo;
};

// A selected letter whose object id or order number is not digits only is
// never written into a statement.
bool Seguro(const DbContext& db, Pane* pane, const std::string& oid, const std::string& numord) {
    // The values are spliced into SQL unquoted, so anything but digits makes the row skipped, and
    // both the pane and the database log are told.
    if (IsDigits(oid) && IsDigits(numord)) return true;
    const std::string texto = "Carta Correção ignorada: OID [" + ShownValue(oid) + "] ou NumOrd [" +
                              ShownValue(numord) + "] inválido (somente dígitos).";
    AddPaneLine(pane, FormatLogLine("Erro", texto));
    WriteDbLog(db, FormatLogLine("Erro", texto));
    return false;
}

// Sends one letter. It holds references to the input and the row, so it must be run while both
// still exist, as ProcessarCartasCorrecao does by running it at once.
class EnvioCarta {
  public:
    EnvioCarta(const CartasCorrecaoEntrada& in, const Carta& c) : in_(in), db_(in.db), c_(c) {}
    void Run();

  private:
    void Linha(const std::string& marcador, const std::string& texto) const {
        // With an empty marker the line is a plain timestamped one. Every line also goes into the
        // note's history under its NumOrd.
        AddPaneLine(in_.pane,
                    marcador.empty() ? "[" + TimeStampNow() + "] " + texto : FormatLogLine(marcador, texto));
        InsertHistory(db_, texto, c_.numord);
    }
    // Errors the correction-letter file would hold; that file has no name by
    // default, so the pane shows them too.
    void Erro(const std::string& texto) const {
        WriteDbLog(db_, texto);
        AddPaneLine(in_.pane, texto);
    }
    int Sequencia() const;
    bool Reservar() const;
    void AtualizarItem(const std::string& codigo, const std::string& observacao) const;
    void Gravar(const TRetInfEvento& ret, int situacao) const;
    std::string Rotulo() const { return c_.nome + ". NumOrd: " + c_.numord; }

    const CartasCorrecaoEntrada& in_;
    const DbContext& db_;
    const Carta& c_;
};

// The sequence is one more than the highest registered one. Only the last nine digits are read, so
// the int cannot overflow: a MAX of "000000000000003" reads as 3 and yields 4. An empty result
// also yields 1, and non-digits throw to Run's outer catch.
int EnvioCarta::Sequencia() const {
    std::optional<std::string> seq;
    SqlCommand(db_.sql, CartaCorrecaoSql::sequencia(db_.dialect, c_.numord)).IntoText(seq).FetchFirst();
    const std::string texto = seq ? Trim(*seq) : "";
    if (texto.empty()) return 1;
    if (!IsDigits(texto))
        throw std::runtime_error("Sequência inválida da carta de correção: " + ShownValue(texto));
    return static_cast<int>(std::stoll(texto.size() > 9 ? texto.substr(texto.size() - 9) : texto)) + 1;
}

// True only when the 35911→35912 update hit a row; zero affected rows means another worker holds
// the letter.
bool EnvioCarta::Reservar() const {
    soci::statement st = (db_.sql.prepare << CartaCorrecaoSql::reservar(c_.oid));
    st.execute(true);
    return st.get_affected_rows() > 0;
}

// A failing update is logged, not thrown, so the send or the recording of its answer goes on.
void EnvioCarta::AtualizarItem(const std::string& codigo, const std::string& observacao) const {
    const std::string sql = CartaCorrecaoSql::atualizarItem(db_.dialect, c_.oid, codigo, observacao);
    try {
        db_.sql << sql;
    } catch (const std::exception& e) {
        Erro("Erro ao tentar ajustar item da carta de correção Script:" + sql +
             ".Erro: " + DbErrorMessage(e));
    }
}

// Same as AtualizarItem: a failure is logged and the letter stays at 35912.
void EnvioCarta::Gravar(const TRetInfEvento& ret, int situacao) const {
    const std::string sql = CartaCorrecaoSql::gravarProtocolo(db_.dialect, ret.nProt, situacao, c_.oid);
    try {
        SqlCommand(db_.sql, sql)
            .Date("_sDataProtocolo", ToDbDateTime(ret.dhRegEvento), db_.dialect)
            .Execute();
    } catch (const std::exception& e) {
        Erro("Erro ao tentar ajustar protocolo da carta de correção Script:" + sql +
             ".Erro: " + DbErrorMessage(e));
    }
}

// The sequence is read before the claim. A letter whose claim fails gets only the selection and
// FIM lines.
void EnvioCarta::Run() {
    Linha("OK", "Carta Correção selecionada para envio envio: " + Rotulo());
    TZuNFe& zu = in_.engine;
    try {
        const int sequencia = Sequencia();
        if (Reservar()) {
            // The claimed row first gets its new sequence as CODIGO; the outcome is written as the
            // observation later.
            AtualizarItem(std::to_string(sequencia), "");
            const std::string chave = OnlyDigits(Trim(c_.chave));
            TNFeEnvEvento& envio = zu.WebServices.EnvEvento;
            const TRetInfEvento* ret = nullptr;
            try {
                zu.NotasFiscais.Clear();
                envio.Evento.clear();
                TItemEvento item;
                TInfEvento& ev = item.InfEvento;
                ev.chNFe = chave;
                // With 20 or more digits, the 14 digits after position 6 of the key are used as
                // the CNPJ; a shorter key leaves it empty.
                ev.CNPJ = chave.size() >= 20 ? chave.substr(6, 14) : std::string();
                // The key holds only digits here, so stoi cannot throw. The five codes listed take
                // cOrgao from the key, and any other keeps the event's default.
                const int cUF = chave.size() >= 2 ? std::stoi(chave.substr(0, 2)) : 0;
                if (cUF == 15 || cUF == 21 || cUF == 22 || cUF == 24 || cUF == 32) ev.cOrgao = cUF;
                // When fuso is set, the event time is the engine's clock minus one hour.
                ev.dhEvento = AgoraLocal(zu.Contexto().AgoraOuRelogio() -
                                         (in_.fuso ? std::chrono::hours(1) : std::chrono::hours(0)));
                ev.tpEvento = TpcnTpEvento::teCCe;
                ev.nSeqEvento = sequencia;
                ev.detEvento.xCorrecao = c_.correcao;
                ev.detEvento.xCondUso = kCondicaoUsoCCe;
                envio.Evento.push_back(std::move(item));
                Linha("OK", "Carta Correção enviando: " + Rotulo());
                envio.EnviarEvento(1);
                // The answer of an event whose key the SEFAZ did not echo is
                // only in the lote's list.
                ret = &envio.Evento.front().RetInfEvento;
                // A cStat of 0 means the event's own answer was not filled, so the first answer in
                // the lote's list is used.
                if (ret->cStat == 0 && !envio.retEvento.empty()) ret = &envio.retEvento.front();
            } catch (const std::exception& e) {
                // Left in 35912: the SEFAZ may have registered it, so it is
                // never sent again by itself.
                Linha("Erro", "Carta Correção: " + Rotulo() + " Motivo: " + DbErrorMessage(e));
            }
            // ret stays null when building or sending threw, so nothing is recorded and the letter
            // stays claimed.
            if (ret) {
                Linha("OK", "Carta Correção Atualizando Tabela: " + Rotulo());
                const int s = ret->cStat;
                // These three statuses count as registered; every other status is stored as
                // rejected. Either way the observation becomes "<cStat>-<xMotivo>".
                const bool registrada = s == 128 || s == 135 || s == 136;
                Gravar(*ret, registrada ? kCartaRegistrada : kCartaRejeitada);
                AtualizarItem("", std::to_string(s) + "-" + ret->xMotivo);
                Linha("", "Carta Correção: " + Rotulo() + " Motivo: " + ret->xMotivo);
                // The engine names the file after the month it saved it in,
                // which is not always the month of the key.
                const std::string arquivo = !ret->NomeArquivo.empty()
                                                ? ret->NomeArquivo
                                                : ArquivoCartaCorrecao(zu.Configuracoes, chave, sequencia);
                ArquivarXml(db_,
                            {.tipoXml = kXmlCartaCorrecao,
                             .salvarXmlBd = in_.salvarXmlBd,
                             .caminho = arquivo,
                             .tipoNota = c_.tipo,
                             .chave = chave},
                            c_.numord);
            }
        }
    } catch (const std::exception& e) {
        Linha("Erro", "Carta Correção: " + Rotulo() + " Motivo: " + DbErrorMessage(e));
    }
    Linha("", "Carta Correção: FIM");
}

// Every row is read into memory first, so the updates each letter makes run only after the select
// has been read to the end.
std::vector<Carta> SelecionarCartas(const DbContext& db, const std::string& sql) {
    std::vector<Carta> out;
    soci::rowset<soci::row> rows = (db.sql.prepare << sql);
    for (const soci::row& r : rows) {
        ErpRow row(r);
        out.push_back({.oid = row.Text("OID"),
                       .codigo = row.Trimmed("CODIGO"),
                       .correcao = row.Text("CORRECAO"),
                       .chave = row.Text("CHAVENFE"),
                       .numord = row.Text("TWNUMORDNFS"),
                       .nome = row.Text("NOME"),
                       .tipo = row.Text("TIPO")});
    }
    return out;
}

// One row of cartasParaEmail. The key keeps only digits; saida is true for TIPO 1, the
// outgoing-note half.
struct CartaEmail {
    std::string numnota, chave, nome, codigo, numord, oid, protocolo, correcao;
    LocalDateTime dataProtocolo;
    bool saida = true;
};

std::vector<CartaEmail> SelecionarCartasEmail(const DbContext& db, const std::string& sql) {
    std::vector<CartaEmail> out;
    soci::rowset<soci::row> rows = (db.sql.prepare << sql);
    for (const soci::row& r : rows) {
        ErpRow row(r);
        out.push_back({.numnota = row.Text("NUMNOTA"),
                       .chave = OnlyDigits(row.Trimmed("CHAVENFE")),
                       .nome = row.Text("NOME"),
                       .codigo = row.Trimmed("CODIGO"),
                       .numord = row.Text("NUMORD"),
                       .oid = row.Text("OID"),
                       .protocolo = row.Text("PROTOCOLO"),
                       .correcao = row.Text("CORRECAO"),
                       .dataProtocolo = row.Date("DATAPROTOCOLO"),
                       .saida = row.Int("TIPO") == 1});
    }
    return out;
}

// Characters 2–5 of the key are its year and month: a key with "2403" there gives "202403". A key
// under six digits gives no month.
std::string MesDaChave(const std::string& chave) {
    return chave.size() >= 6 ? "20" + chave.substr(2, 2) + chave.substr(4, 2) : std::string();
}

// "YYYYMM" of the protocol date, for the folder the engine saved the file in.
std::string MesDaData(const LocalDateTime& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d", d.year, d.month);
    return buf;
}

// Mails one registered letter; like EnvioCarta, it holds references and runs at once.
class EmailCarta {
  public:
    EmailCarta(const CartasCorrecaoEntrada& in, const CartaEmail& c) : in_(in), db_(in.db), c_(c) {}
    void Run();

  private:
    void Linha(const std::string& marcador, const std::string& texto) const {
        AddPaneLine(in_.pane, FormatLogLine(marcador, texto));
    }
    void GravarEmail(int email) const {
        const std::string sql = CartaCorrecaoSql::gravarEmail(email, c_.oid);
        try {
            db_.sql << sql;
        } catch (const std::exception& e) {
            const std::string texto = "Erro ao tentar ajustar email da Carta de Correção Script:" + sql +
                                      ".Erro: " + DbErrorMessage(e);
            WriteDbLog(db_, texto);
            AddPaneLine(in_.pane, texto);
        }
    }
    // Marks the letter with 2, so the EMAIL = 0 selection does not retry it.
    void Falhou(const std::string& motivo) const {
        GravarEmail(2);
        Linha("ERROR", "E-mail não enviado enviado Carta Correção nº: " + c_.nome +
                           (motivo.empty() ? "" : " " + motivo));
        InsertHistory(db_, "E-mail não enviado Carta Correção nº: " + c_.nome, c_.numord);
    }
    std::string Arquivo() const;
    std::vector<std::string> Corpo() const;

    const CartasCorrecaoEntrada& in_;
    const DbContext& db_;
    const CartaEmail& c_;
};

// The event file as the ERP names it (month of the key), or else where the
// engine saved it (month of the registration).
std::string EmailCarta::Arquivo() const {
    // The sequence is read from the last two digits of CODIGO: "12" gives 12, "105" gives 5. A
    // code with non-digits gives 0.
    const int sequencia = IsDigits(c_.codigo)
                              ? std::stoi(c_.codigo.substr(c_.codigo.size() > 2 ? c_.codigo.size() - 2 : 0))
                              : 0;
    const TConfiguracoesNFe& conf = in_.engine.Configuracoes;
    const std::string doErp = ArquivoNoMes(conf, MesDaChave(c_.chave), c_.chave, sequencia);
    // The registration month is tried only when files are separated by month and a protocol date
    // exists. If neither file exists, the key-month path comes back and Run reports it missing.
    if (Existe(doErp) || !conf.Arquivos.SepararPorMes || c_.dataProtocolo.IsZero()) return doErp;
    const std::string doRegistro = ArquivoNoMes(conf, MesDaData(c_.dataProtocolo), c_.chave, sequencia);
    return Existe(doRegistro) ? doRegistro : doErp;
}

std::vector<std::string> EmailCarta::Corpo() const {
    std::string numnota = c_.numnota;
    // Trailing blanks are cut for the first line only; an all-blank number becomes empty, because
    // npos + 1 wraps to 0.
    numnota.erase(numnota.find_last_not_of(' ') + 1);
    return {
        "Nota Fiscal : " + numnota + " foi corrigida conforme arquivo XML anexo",
        "",
        "Nota Fiscal: " + c_.numnota,
        "Chave NFe: " + c_.chave,
        "Protocolo: " + c_.protocolo,
        "Data Protocolo: " + DataProtocoloTexto(c_.dataProtocolo),
        "Correção: " + c_.correcao,
        "",
        "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
        "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento "
        "fiscal, desde que o erro nao esteja relacionado com: ",
        "I - as variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, "
        "diferenca de preco, quantidade, valor da operacao ou da prestacao; ",
        "II - a correcao de dados cadastrais que implique mudanca do remetente ou do destinatario; ",
        "III - a data de emissao ou de saida."};
}

// Destinations are the note's participant addresses plus the audit address, joined with ";" before
// SepararEnderecos splits them.
void EmailCarta::Run() {
    std::string destinatarios = EmailsDoParticipante(db_, c_.numord, c_.saida);
    const std::string arquivo = Arquivo();
    const std::string texto = "Enviando e-mail Carta Correção nº: " + c_.nome +
                              ". Nota Fiscal : " + c_.numnota + " - Email: " + destinatarios +
                              " - Arquivo:" + arquivo;
    Linha("OK", texto);
    InsertHistory(db_, texto, c_.numord);
    const std::string auditoria = Trim(in_.mail.emailAuditoria);
    if (!auditoria.empty()) destinatarios += (destinatarios.empty() ? "" : ";") + auditoria;

    const std::vector<std::string> enderecos = SepararEnderecos(destinatarios);
    // Finding no address marks the letter done (1) rather than failed.
    if (enderecos.empty()) {
        // Nobody to tell: the letter is done with.
        GravarEmail(1);
        AddPaneLine(in_.pane,
                    "[" + TimeStampNow() + "] Não encontrou e-mail para envio Carta Correção nº: " + c_.nome);
        InsertHistory(db_, "Não encontrou e-mail para envio Carta Correção nº: " + c_.nome, c_.numord);
        return;
    }
    // A letter is never mailed without the letter itself.
    if (!Existe(arquivo)) {
        Falhou("Arquivo não encontrado: " + arquivo);
        return;
    }
    const EmailSettings& mail = in_.mail;
    // The server logs in as usuario2Smtp, while the message's sender is usuarioSmtp.
    const ServidorSmtp servidor{.host = mail.hostSmtp,
                                .porta = mail.portaSmtp,
                                .usuario = mail.usuario2Smtp,
                                .senha = mail.senhaSmtp,
                                .ssl = mail.sslEmail,
                                .tls = mail.tlsEmail,
                                .caBundle = mail.caBundle};
    const std::vector<std::string> corpo = Corpo();
    // One message per address. The first failure marks the letter 2 and stops, so addresses
    // already mailed keep their copy and the rest get none.
    for (const std::string& endereco : enderecos) {
        try {
            EnviarEmailSMTP(servidor, {.remetente = mail.usuarioSmtp,
                                       .destinatario = endereco,
                                       .assunto = "Carta correção: " + c_.numnota,
                                       .corpo = corpo,
                                       .arquivoXml = arquivo,
                                       .arquivoPdf = {},
                                       .arquivoExtra = {}});
        } catch (const std::exception& e) {
            Falhou(DbErrorMessage(e));  // the server's reply on one line
            return;
        }
    }
    // Reached only when every address was sent to.
    GravarEmail(1);
    Linha("OK", "E-mail enviado Carta Correção nº: " + c_.nome);
    InsertHistory(db_, "E-mail enviado Carta Correção nº: " + c_.nome, c_.numord);
}

}  // namespace

// Path by the key's month; EnvioCarta uses it when the engine gives no file name.
std::string ArquivoCartaCorrecao(const TConfiguracoesNFe& conf, const std::string& chave, int sequencia) {
    return ArquivoNoMes(conf, MesDaChave(chave), chave, sequencia);
}

// The pump, when set, runs before each letter. Each letter's own errors stay inside Run, so only a
// failing selection ends the pass early.
void ProcessarCartasCorrecao(const CartasCorrecaoEntrada& in) {
    try {
        for (const Carta& c :
             SelecionarCartas(in.db, CartaCorrecaoSql::cartasPendentes(in.db.dialect, in.filial))) {
            if (in.pump) in.pump();
            if (!Seguro(in.db, in.pane, c.oid, c.numord)) continue;
            EnvioCarta(in, c).Run();
        }
    } catch (const std::exception& e) {
        const std::string m = DbErrorMessage(e);
        AddPaneLine(in.pane, "[" + TimeStampNow() + " Erro - " + m);
        InsertHistory(in.db, "Carta Correção: Erro - " + m, "");
    }
}

// Unlike the sending pass, a selection failure here goes only to the pane, not to the history.
void EnviarEmailCartasCorrecao(const CartasCorrecaoEntrada& in) {
    try {
        for (const CartaEmail& c :
             SelecionarCartasEmail(in.db, CartaCorrecaoSql::cartasParaEmail(in.db.dialect, in.filial))) {
            if (in.pump) in.pump();
            if (!Seguro(in.db, in.pane, c.oid, c.numord)) continue;
            EmailCarta(in, c).Run();
        }
    } catch (const std::exception& e) {
        AddPaneLine(in.pane, "[" + TimeStampNow() + " Erro - " + DbErrorMessage(e));
    }
}

}  // namespace zunfe
