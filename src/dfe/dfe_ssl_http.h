#pragma once
// HTTP back-ends of the security object. The transport (libcurl, with the
// loaded certificate as TLS client certificate) comes with the SOAP exchange.
#include <memory>
#include <string>
#include <string_view>

#include "dfe/dfe_ssl_types.h"

namespace zunfe {

class TDFeSSL;

struct TDFeHttpRequest {
    std::string ConteudoXML;  // empty: GET, else POST
    std::string URL;
    std::string SoapAction;
    std::string MimeType;
    std::string AuthorizationHeader;
    bool ValidateReturnCode = true;
};

// The base back-end (`httpNone`): every operation fails naming itself.
class TDFeSSLHttpClass {
  public:
    explicit TDFeSSLHttpClass(TDFeSSL& owner) : ssl_(owner) {}
    virtual ~TDFeSSLHttpClass() = default;
    TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
    TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;

    virtual std::string_view ClassName() const { return "TDFeSSLHttpClass"; }

    // One exchange; the response body, or EZuDFeException with the failure text.
    virtual std::string Enviar(const TDFeHttpRequest& request);
    virtual std::string HTTPMethod(std::string_view method, const std::string& url, std::string_view data);

    int HTTPResultCode() const { return httpResultCode_; }
    int InternalErrorCode() const { return internalErrorCode_; }

  protected:
    TDFeSSL& ssl_;
    int httpResultCode_ = 0;
    int internalErrorCode_ = 0;
};

// The object behind each `TSSLHttpLib` value. Until the libcurl transport is
// in place every value gets the base, which refuses to send.
std::unique_ptr<TDFeSSLHttpClass> CriarHttpClass(TSSLHttpLib lib, TDFeSSL& owner);

}  // namespace zunfe
