#pragma once
#include <filesystem>
#include <string>

namespace zunfe::demo {

// A throw-away ICP-Brasil-like PKI made with the openssl command line: a root
// CA, the company's A1 certificate in several containers, an expired and a
// person (CPF) certificate, and a server certificate for loopback TLS. The
// tests, the demo and the benchmarks trust it; nothing else should.
struct TestPki {
    std::filesystem::path dir;
    std::filesystem::path caCert, caKey;                  // test root CA (PEM)
    std::filesystem::path companyCertPem, companyKeyPem;  // company certificate, unencrypted PEM key
    std::filesystem::path companyPfx;                     // same, PKCS#12 with pfxPassword
    std::filesystem::path companyLegacyPfx;               // same, `openssl pkcs12 -export -legacy` (RC2/3DES)
    std::filesystem::path expiredPfx;                     // an expired company certificate
    std::filesystem::path cpfPfx;                         // a certificate carrying a CPF (person) other-name
    std::filesystem::path serverCertPem,
        serverKeyPem;  // server certificate for 127.0.0.1 (SAN IP), signed by the CA
    std::filesystem::path clientCertPem, clientKeyPem;  // = company cert/key, for mutual TLS
    std::string pfxPassword;
    std::string cnpj = "11222333000181";
};

// Makes the whole PKI in `dir` (an existing, empty folder) with a fresh random
// PFX password. Throws std::runtime_error with openssl's message on failure.
TestPki MakeTestPki(const std::filesystem::path& dir);

}  // namespace zunfe::demo
