#include "dfe/dfe_ssl_http.h"

#include "common/engine_error.h"

namespace zunfe {

std::string TDFeSSLHttpClass::Enviar(const TDFeHttpRequest&) {
    throw EZuDFeException("\"Enviar\" não suportado em: " + std::string(ClassName()));
}

std::string TDFeSSLHttpClass::HTTPMethod(std::string_view, const std::string&, std::string_view) {
    throw EZuDFeException("\"HTTPMethod\" não suportado em: " + std::string(ClassName()));
}

std::unique_ptr<TDFeSSLHttpClass> CriarHttpClass(TSSLHttpLib, TDFeSSL& owner) {
    return std::make_unique<TDFeSSLHttpClass>(owner);
}

}  // namespace zunfe
