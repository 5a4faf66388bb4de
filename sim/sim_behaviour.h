#pragma once
// How the simulator misbehaves, set by command-line flags at start and changed
// while it runs through the control endpoint.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace zunfe::sim {

enum class FaultMode {
    None,
    Http500,       // HTTP 500 with a SOAP fault
    Http503,       // HTTP 503, plain text
    Close,         // the connection is closed without an answer
    Hang,          // no answer until the client gives up
    Empty,         // HTTP 200 with an empty body
    Malformed,     // HTTP 200 with a body that is not well-formed XML
    NoResult,      // a SOAP envelope without the result element
    Paralysed108,  // the service answers 108 (paralysed for a short time)
    Paralysed109,  // the service answers 109 (paralysed, no forecast)
    Consumo656,    // the service refuses the request with 656 (improper use)
    Denied302,     // each note of an authorization is denied (302, the recipient's fiscal standing)
    // The request is processed (note authorized, event registered, range
    // voided) and then the answer is lost:
    AfterClose,  // the connection is closed
    AfterHang,   // no answer until the client gives up
    AfterEmpty,  // HTTP 200 with an empty body
    // The request is processed as usual, then its answer is rewritten as a
    // broken or hostile authority might send it:
    AnswerOtherKey,       // its protocols (protNFe) name another valid key
    AnswerKeySuffix,      // its protocols' key has a digit appended
    AnswerLongProtocol,   // its protocol numbers have 10 000 digits
    AnswerQuoteProtocol,  // its protocol numbers end in a quote
    AnswerStatus302,      // its own status says denied (302); its protocols stay
    AnswerStatus217,      // its own status says not found (217); its protocols stay
};

const char* FaultName(FaultMode mode);
bool ParseFault(const std::string& name, FaultMode& mode);

struct Behaviour {
    int latencyMs = 0;  // added before every answer
    FaultMode fault = FaultMode::None;
    std::string faultService;        // "NFeStatusServico4"; empty: every service
    int faultCount = 0;              // requests still affected; 0: until cleared
    int processingQueries = 0;       // each new receipt answers 105 this many times
    int64_t clockOffsetSeconds = 0;  // the authority's clock runs this far ahead
    int cancelDeadlineHours = 24;    // cancellation allowed this long after authorization
    int epecDeadlineHours = 168;     // an EPEC's note must be authorized within this time
};

class BehaviourState {
  public:
    explicit BehaviourState(Behaviour initial) : b_(std::move(initial)) {}

    Behaviour Snapshot() const;
    // The fault for one request to `service`, counting it down when limited.
    FaultMode TakeFault(const std::string& service);
    // Applies "name=value" settings (the flag names without "--"); an unknown
    // name or a bad value leaves everything unchanged and returns the reason.
    std::string Apply(const std::map<std::string, std::string>& settings);
    // "name=value" lines of the current settings.
    std::string Describe() const;

  private:
    mutable std::mutex mutex_;
    Behaviour b_;
};

}  // namespace zunfe::sim
