/*
 * Creates a throw-away test PKI in a given folder by writing an openssl configuration and running
 * the openssl command-line tool through the shell. It makes four RSA keys and a self-signed root.
 * It then has `openssl ca` issue certificates for a company, an expired copy of the company, a
 * person and a local server, and exports PKCS#12 bundles under a random password. Run executes
 * each step inside the folder and turns a non-zero exit into an exception carrying openssl's
 * stderr. index.txt, serial and the root must exist before issue runs.
 */
#include "demo/kit/test_pki.h"

#include <stdlib.h>

#include <openssl/rand.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zunfe::demo {
namespace {

namespace fs = std::filesystem;

// Extension sections and a minimal `openssl ca` set-up; `ca` is used instead of
// `x509 -req` because it can back-date the expired certificate.
constexpr const char* kConfig = R"([ca]
default_ca = test_ca

[test_ca]
dir = .
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = policy_any
unique_subject = no
copy_extensions = none
email_in_dn = no

[policy_any]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied

[req]
distinguished_name = req_dn
prompt = no
[req_dn]
CN = unused

[root_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash

[company]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
authorityKeyIdentifier = keyid
subjectAltName = @company_san
[company_san]
# responsible person's data first, so a reader must pick the CNPJ by its OID
otherName.1 = 2.16.76.1.3.4;PRINTABLESTRING:0101198012345678909000000000000000000000000000000000
otherName.2 = 2.16.76.1.3.2;PRINTABLESTRING:FULANO RESPONSAVEL
otherName.3 = 2.16.76.1.3.3;PRINTABLESTRING:11222333000181
otherName.4 = 2.16.76.1.3.7;PRINTABLESTRING:000000000000

[person]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
authorityKeyIdentifier = keyid
subjectAltName = @person_san
[person_san]
otherName.1 = 2.16.76.1.3.1;OCTETSTRING:1502198552998224725000000000000000000000000000SSPSP
otherName.2 = 2.16.76.1.3.6;OCTETSTRING:000000000000
otherName.3 = 2.16.76.1.3.5;OCTETSTRING:0000000000000000000000000000000000000

[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
authorityKeyIdentifier = keyid
subjectAltName = IP:127.0.0.1,DNS:localhost
)";

// The stream state is checked after writing, so a file that cannot be opened and a failed write
// both throw.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("test PKI: cannot write " + path.string());
}

// A missing file yields an empty string rather than an error, so a failed Run still throws with
// whatever stderr was captured.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Run(const fs::path& dir, const std::string& command) {
    // Output is discarded and stderr goes to openssl-error.txt, overwritten by each command; the
    // braces make the redirection cover every part of a compound command.
    const std::string line =
        "cd '" + dir.string() + "' && { " + command + "; } >/dev/null 2>openssl-error.txt";
    if (std::system(line.c_str()) != 0) {
        throw std::runtime_error("test PKI: command failed: " + command + "\n" +
                                 ReadFile(dir / "openssl-error.txt"));
    }
}

std::string RandomHex(int bytes) {
    unsigned char raw[32];
    // raw holds 32 bytes, so larger requests are refused before RAND_bytes runs; each byte becomes
    // two lowercase hex digits.
    if (bytes > 32 || RAND_bytes(raw, bytes) != 1) throw std::runtime_error("test PKI: RAND_bytes failed");
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += digits[raw[i] >> 4];
        out += digits[raw[i] & 15];
    }
    return out;
}

}  // namespace

TestPki MakeTestPki(const fs::path& d) {
    // The folder goes into shell command lines inside single quotes.
    if (d.string().find('\'') != std::string::npos)
        throw std::invalid_argument("test PKI: folder name with a quote: " + d.string());
    // The password is Zu! plus 12 random hex digits, written to pfx-pass.txt so the exports read
    // it through file: and it never appears on a command line.
    TestPki pki;
    pki.dir = d;
    pki.pfxPassword = "Zu!" + RandomHex(6);
    WriteFile(d / "openssl.cnf", kConfig);
    WriteFile(d / "index.txt", "");
    // A random 64-bit starting serial in hex, so certificates from separate runs are unlikely to
    // share serial numbers.
    WriteFile(d / "serial", RandomHex(8) + "\n");
    WriteFile(d / "pfx-pass.txt", pki.pfxPassword + "\n");
    // The new_certs_dir named in the configuration, where `openssl ca` stores a copy of each
    // certificate it issues.
    fs::create_directory(d / "issued");

    // The four key pairs are made side by side: key generation is most of the cost.
    const std::string gen = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ";
    // The test -s after wait fails the step when any key file is missing or empty, since wait does
    // not report the background jobs' exit status.
    Run(d, "(" + gen + "ca.key & " + gen + "company.key & " + gen + "person.key & " + gen +
               "server.key & wait) && test -s ca.key -a -s company.key -a -s person.key -a -s server.key");

    const std::string cnf = "OPENSSL_CONF=openssl.cnf ";
    // OPENSSL_CONF points openssl at the same configuration; the root_ca section makes the
    // self-signed certificate a critical CA that may sign certificates and CRLs.
    Run(d, cnf +
               "openssl req -new -x509 -config openssl.cnf -extensions root_ca -key ca.key -days 3650 "
               "-sha256 -subj '/C=BR/O=ZUNFe Testes/CN=AC ZUNFE TESTE RFB v5' -out ca.pem");

    // Each certificate is a CSR from the given key, then `openssl ca` signs it with the root,
    // applying the named extension section and the validity options passed in dates.
    auto issue = [&](const std::string& name, const std::string& key, const std::string& subject,
                     const std::string& section, const std::string& dates) {
        Run(d, cnf + "openssl req -new -config openssl.cnf -key " + key + " -subj '" + subject + "' -out " +
                   name + ".csr");
        Run(d, cnf + "openssl ca -batch -notext -config openssl.cnf -cert ca.pem -keyfile ca.key -in " +
                   name + ".csr -out " + name + ".pem -extensions " + section + " " + dates);
    };
    issue("company", "company.key",
          "/C=BR/O=ICP-Brasil/OU=Certificado PJ A1/CN=EMPRESA TESTE LTDA:" + pki.cnpj, "company",
          "-days 730");
    // The expired certificate reuses company.key and the company subject; unique_subject = no in
    // the configuration lets index.txt hold both.
    issue("expired", "company.key",
          "/C=BR/O=ICP-Brasil/OU=Certificado PJ A1/CN=EMPRESA TESTE LTDA:" + pki.cnpj, "company",
          "-startdate 20200101000000Z -enddate 20210101120000Z");
    issue("person", "person.key", "/C=BR/O=ICP-Brasil/OU=Certificado PF A1/CN=FULANO DE TAL:52998224725",
          "person", "-days 730");
    issue("server", "server.key", "/C=BR/O=ZUNFe Testes/CN=127.0.0.1", "server", "-days 730");

    // Each bundle includes the root through -certfile; company-legacy.pfx is exported with
    // -legacy, which uses the older PKCS#12 encryption algorithms.
    const std::string export_ = "openssl pkcs12 -export -passout file:pfx-pass.txt -certfile ca.pem ";
    Run(d, export_ + "-in company.pem -inkey company.key -name company -out company.pfx");
    Run(d, export_ + "-legacy -in company.pem -inkey company.key -name company -out company-legacy.pfx");
    Run(d, export_ + "-in expired.pem -inkey company.key -name expired -out expired.pfx");
    Run(d, export_ + "-in person.pem -inkey person.key -name person -out person.pfx");

    pki.caCert = d / "ca.pem";
    pki.caKey = d / "ca.key";
    pki.companyCertPem = d / "company.pem";
    pki.companyKeyPem = d / "company.key";
    pki.companyPfx = d / "company.pfx";
    pki.companyLegacyPfx = d / "company-legacy.pfx";
    pki.expiredPfx = d / "expired.pfx";
    pki.cpfPfx = d / "person.pfx";
    pki.serverCertPem = d / "server.pem";
    pki.serverKeyPem = d / "server.key";
    // TLS client authentication reuses the company pair, whose extended key usage includes
    // clientAuth.
    pki.clientCertPem = pki.companyCertPem;
    pki.clientKeyPem = pki.companyKeyPem;
    return pki;
}

}  // namespace zunfe::demo
