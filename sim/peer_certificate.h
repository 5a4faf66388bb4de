#pragma once
// The CNPJ of the company that opened the TLS connection.
#include <openssl/ssl.h>

#include <string>

namespace zunfe::sim {

// Read from the client certificate of the connection the way the engine reads
// its own certificate (subject CN "NAME:CNPJ", else the ICP-Brasil other-name).
// Empty without a certificate; a person's certificate gives its CPF.
std::string CnpjDoCertificadoCliente(const SSL* ssl);

}  // namespace zunfe::sim
