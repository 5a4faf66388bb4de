#pragma once
// The CNPJ of the company that opened the TLS connection.
#include <openssl/ssl.h>

#include <string>

namespace zunfe::sim {

// From the client certificate of the connection: the CNPJ after the ":" of the
// subject CN, or else the ICP-Brasil other-name 2.16.76.1.3.3. Empty when the
// certificate carries none.
std::string CnpjDoCertificadoCliente(const SSL* ssl);

}  // namespace zunfe::sim
