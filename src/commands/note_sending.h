#pragma once
// What the normal send (send_commands.cpp) and the transmission from
// contingency (contingency_send.cpp) do alike once a note is created: read the
// authorization and receipt-query answers and record what the SEFAZ decided.
// The states and the mode that tell the two apart travel in a SendKind.
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_handlers.h"

namespace zunfe {

struct SendKind {
    Pane* pane = nullptr;
    std::string mode;        // "criacao" or "contingencia": DANFE, re-query and authorization
    std::string failState;   // the note's own refusals: "B", or "G" from contingency
    std::string authorized;  // the authorization's state: "6", or "9" from contingency
    std::string lostState;   // a row that waits for the next cycle: "A", or "H" from contingency
    std::string lostCode;    // and its code: "N08", or "T08"
};

// A reason that names a duplicate note; 539 is a duplicate under another key,
// which a query by our key cannot settle.
bool IsDuplicate(std::string_view reason, int status);

class NoteSending {
  protected:
    NoteSending(CommandContext& c, SendKind kind);

    // The signed note written to the save folder as <key>-nfe.xml and held by
    // the engine; false when it could not be written and the command ended.
    bool SaveNote(const std::string& documento, std::string_view code);
    // The answer of a created note: its file and the assembly's alerts.
    void AnswerCreated();

    // The [ENVIO] answer and its receipt kept; the response time to record, none
    // when the answer came too slowly and the command ended.
    std::optional<int> Received(const TNFeRecepcao& envio);
    // A protocol that authorizes the note being sent (its key, 100 or 150 out
    // of time, a protocol number).
    bool Authorizes(const TProcDFe& prot) const;
    // A synchronous answer that does not speak of the note being sent: a
    // protocol of another key, an authorization without a usable number or
    // outside a processed lote, or a processed lote without any protocol.
    bool AnswersAnotherNote(const TProcDFe& prot, int cStatLote) const;
    // An authorization without a usable protocol number.
    static bool UnusableAuthorization(const TProcDFe& item);
    // The row waits: the answer did not match the note.
    void NotMatching(int status, const TProcDFe* item);
    // A synchronous answer with the note's protocol.
    void AuthorizedAtOnce(const TProcDFe& prot);
    // A synchronous answer without it: a duplicate is asked by key, anything
    // else refuses the note.
    void RefusedAtOnce(const TNFeRecepcao& envio);
    // An asynchronous answer: receipt and response time recorded, the receipt
    // query armed.
    void KeepReceipt(const TNFeRecepcao& envio, int lento);
    // The [RETORNO] block added to the answer.
    void ReceiptAnswered(const TNFeRetRecepcao& ret);
    // A protocol item of our note added to the answer and kept as the working
    // key and protocol; false for an item of another note.
    bool OurItem(const TProcDFe& item, int cUF);
    // A refused item: false when it was handed to a re-query.
    bool Classify(const TProcDFe& item);
    // The key the note goes out under, on record before it goes; a database error raises.
    void KeepKey();
    // The DANFE first, then the outcome. False, after the row was left waiting,
    // when key and protocol were refused; a database error raises.
    bool Authorize(const TProcDFe& item);
    void Requery();

    CommandContext& c_;
    TZuNFe& zu_;
    const DbContext& db_;
    const RowContext& row_;
    Pane* pane_;
    const SendKind kind_;

  private:
    const NotaFiscalXml* NotaDe(const std::string& chave) const;
    // What RecordAuthorization writes for the note's protocol `item`.
    Authorization AuthorizationOf(const TProcDFe& item) const;
};

}  // namespace zunfe
