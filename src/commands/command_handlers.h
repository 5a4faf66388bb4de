#pragma once
// The command families behind DoZuNFe: one handler per method, each family in
// its own file, and the conventions they share.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/do_zunfe.h"

namespace zunfe {

// One command's working values; all empty at entry.
struct CommandWork {
    std::string chave;  // access key without "NFe"
    std::string recibo;
    std::string protocolo;
    std::string arquivo;  // the XML file path
    std::string alertas;  // the assembled note's alert text
    bool danfe = false;   // produce the DANFE PDF when the command ends
};

// What a handler works with: the inputs, the command and its working values.
struct CommandContext {
    const DoZuNFeEntrada& in;
    TZuNFeCmd& cmd;
    CommandWork work{};

    TZuNFe& engine() const { return in.engine; }
    const std::string& numord() const { return in.row.numord; }
    void Pump() const {
        if (in.pump) in.pump();
    }
    // "[ts OK] Numord: " + numord + text in the pane.
    void Progress(Pane* pane, std::string_view text) const;
    // A failure (state, code, short message, long message) through RecordFailure.
    // The pane line is ". " + the long message, a leading "Erro. " losing its
    // word, unless paneText is given.
    void Fail(Pane* pane, std::string_view state, std::string_view code, std::string_view history,
              std::string_view message, std::optional<std::string> paneText = std::nullopt) const;
    // The same lines and states as Fail for a request whose answer was lost
    // after it may have reached the SEFAZ; the queue row waits for the next
    // cycle, which asks the SEFAZ before it sends again.
    void FailAndRetry(Pane* pane, std::string_view state, std::string_view code, std::string_view history,
                      std::string_view message, std::optional<std::string> paneText = std::nullopt) const;
    // The SEFAZ authorized the note (protocol given) or may have (protocol
    // empty), but the note's file could not be written: the row waits as with
    // FailAndRetry, with the file's error, and a later cycle records the note
    // once the file can be written. Never a failure the ERP would issue again.
    void RetryUnsaved(Pane* pane, std::string_view state, std::string_view code, std::string_view fileError,
                      std::string_view protocolo) const;
    // An answer that does not belong to the note of `chave` (another key, no
    // usable protocol, a status at odds with its protocol) tells nothing about
    // it: the row waits as with FailAndRetry and the next cycle asks by key.
    // `detail` says what the answer held.
    void RetryNotMatching(Pane* pane, std::string_view state, std::string_view code, std::string_view chave,
                          std::string_view detail) const;
    // The SEFAZ authorized the note but key and protocol could not be written:
    // it is not recorded authorized, and the row waits as with FailAndRetry.
    void RetryUnrecorded(Pane* pane, std::string_view state, std::string_view code, std::string_view chave,
                         std::string_view protocolo) const;
    // True, after a refusal line in `pane` and the log file, when the note is
    // in a state the SEFAZ settled ("6", "7", "8", "9"), which a send or query
    // command never turns into a failure. A note issued in contingency stays
    // in "6" without a protocol until it is transmitted; `contingencia` lets
    // such a note through. Without `autorizada` only "7" and "8" count.
    bool Settled(Pane* pane, bool contingencia, bool autorizada = true) const;
    // Set for a query command: Fail and FailAndRetry refuse instead of
    // recording when the note is settled.
    bool guardSettled = false;
    bool guardContingencia = false;
    // The DANFE PDF of the engine's first note, when the PDF folder is not blank;
    // `modo` is "criacao", "contingencia" or "dpec".
    void ProduceDanfe(std::string_view modo) const;
    // The DANFE of the authorized note the engine holds, rendered before its
    // outcome is recorded; when the PDF is still missing afterwards the note is
    // left for GerarDanfesPendentes. Never raises: the recording goes on.
    void DanfeBeforeRecording(std::string_view modo) const;
};

using CommandHandler = void (*)(CommandContext&);

// Transport trouble, recognised by its texts.
bool IsCommunicationFailure(std::string_view message);
// A request that got no readable answer (empty, cut or without its result):
// whatever the SEFAZ did with it is unknown.
bool IsMissingAnswer(std::string_view message);
// A SEFAZ reason that is a rejection.
bool IsRejection(std::string_view reason);
// The error of opening a file with an empty name.
bool IsEmptyFileNameFailure(std::string_view message);
// When `message` says a file could not be saved: the item among `items` that
// authorizes a note the engine holds (100 or 150 with a protocol number), whose
// file that was; otherwise null.
const TProcDFe* UnsavedAuthorization(const CommandContext& c, std::string_view message,
                                     std::span<const TProcDFe> items);
// A protocol item that authorizes the note of `chave`: that very key, status
// 100 or 150 and a protocol number of the SEFAZ's form.
bool AuthorizesNote(const TProcDFe& item, std::string_view chave);
// What an answer said, for the line of an answer that does not match its
// note: its status and, when it has one, its protocol's key, status and
// number (outside text, shown cut and on one line).
std::string AnswerDetail(int status, const TProcDFe* item);
// A boolean parameter: "0" and "false" are false, other numbers and "true" true.
bool BoolParam(std::string_view text);
// "dd/mm/yy hh:nn:ss", empty for a zero date-time.
std::string AnswerDate(const LocalDateTime& d);
// A protocol date for the record tables; none for a zero date-time.
DbDateTime ToDbDateTime(const LocalDateTime& d);
// One answer line: name + "=" + value + CR LF.
std::string AnswerLine(std::string_view name, std::string_view value);
// The text in lower case (ASCII letters).
std::string LowerText(std::string_view text);
// "1" production, "2" homologation.
std::string AnswerTpAmb(TZuTipoAmbiente a);

// The failures of the creation steps, as each creating command records them.
struct CreationFailures {
    std::string state;            // "B", or "G" for the transmission from contingency
    std::string assemblyCode;     // the assembly refused the note
    std::string assemblyHistory;  // its short message
    std::string generationCode;   // the XML writer raised
    std::string validationCode;   // signing or the schema refused the XML
};

// note_creation.cpp: assembles the note from the ERP tables, generates, signs and
// validates its XML, keeps key and alerts in the working values, and returns the
// signed document with its XML declaration; nothing after recording a failure.
std::optional<std::string> CreateSignedNote(CommandContext& c, Pane* pane, const CreationFailures& f);
// Writes the document (folders made as needed; raises when it cannot) and holds it.
void SaveAndHoldNote(CommandContext& c, const std::string& path, const std::string& documento);
// Makes the document the one note the engine holds.
void HoldNote(CommandContext& c, const std::string& documento);

// query_commands.cpp
void StatusServico(CommandContext& c);
void ConsultarNFe(CommandContext& c);
void BuscarProtocoloNFe(CommandContext& c);
// The file the XML archive keeps for an authorized note: the nfeProc written
// for the note the engine holds under `chave` once `protocolo` was attached to
// it; without one (no such note held, or files not saved) the signed note of
// that key in the save folder. A note left from another command never names it.
std::string AuthorizedNoteFile(TZuNFe& zu, const std::string& chave, const std::string& protocolo);

// send_commands.cpp: criarnfe, criarenviarnfe, criarnfesefaz, criarenviarnfesefaz,
// adicionarnfe, adicionarnfesefaz and enviarlotenfe (the method tells them apart).
void CriarEnviarNFe(CommandContext& c);

// cancel_commands.cpp
void CancelarNFe(CommandContext& c);
void InutilizarNFe(CommandContext& c);
void CancelarInutilizarNFe(CommandContext& c);

// email_commands.cpp
void EnviarEmail(CommandContext& c);

// contingency_commands.cpp
void ContingenciaNFe(CommandContext& c);
void EnviarDpecNFe(CommandContext& c);
void EnviarEpecNFe(CommandContext& c);
void CriarArquivoFsda(CommandContext& c);

// The engine exception of a handler not built yet.
[[noreturn]] void NotImplemented(const CommandContext& c);

}  // namespace zunfe
