/*
 * Fetches the connection's peer certificate through SSL_get1_peer_certificate and returns the CNPJ
 * read from its data as an A1 certificate.
 */
#include "sim/peer_certificate.h"

#include "dfe/dados_certificado.h"
#include "dfe/openssl_ptr.h"

namespace zunfe::sim {

std::string CnpjDoCertificadoCliente(const SSL* ssl) {
    if (!ssl) return {};
    X509Ptr cert = MakeX509Ptr(SSL_get1_peer_certificate(ssl));
    if (!cert) return {};
    return LerDadosCertificado(cert.get(), TSSLTipoCertificado::tpcA1).CNPJ;
}

}  // namespace zunfe::sim
