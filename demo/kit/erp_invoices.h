#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zunfe::demo {

// The kinds of invoice the ERP test data covers. Each one is complete and
// consistent (valid CNPJ/CPF/IE check digits, real IBGE municipality codes,
// totals that add up) so the assembled note validates against the schema.
enum class ErpInvoiceKind {
    VendaIcms,               // sale inside SP, regime normal, ICMS 00, PIS/COFINS 01
    SimplesNacional,         // Simples Nacional issuer, CSOSN 101 and 102
    SubstituicaoTributaria,  // ICMS 10 with the ST set, and an item with ST retained (60)
    Ipi,                     // manufacturer's sale with taxed IPI (50), interstate to RJ
    Devolucao,               // return of goods, finNFe 4, referencing a key of complementonfsaida
    Importacao,              // incoming import (CFOP 3102) with DI, addition and import tax
    Exportacao,              // export to Argentina (UF EX, place of departure), ICMS 41
    VariosPagamentos,        // cash, credit card with its group, PIX and "99" with a description
    TransportadoraVolumes,   // carrier, vehicle, two volumes with seals
    CobrancaDuplicatas,      // bill with three instalments (and one blocked row not read)
};

inline constexpr ErpInvoiceKind kAllErpInvoiceKinds[] = {
    ErpInvoiceKind::VendaIcms,
    ErpInvoiceKind::SimplesNacional,
    ErpInvoiceKind::SubstituicaoTributaria,
    ErpInvoiceKind::Ipi,
    ErpInvoiceKind::Devolucao,
    ErpInvoiceKind::Importacao,
    ErpInvoiceKind::Exportacao,
    ErpInvoiceKind::VariosPagamentos,
    ErpInvoiceKind::TransportadoraVolumes,
    ErpInvoiceKind::CobrancaDuplicatas,
};

std::string_view ErpInvoiceKindName(ErpInvoiceKind kind);

struct ErpInvoiceOptions {
    std::string filial = "01";
    bool queued = true;       // also insert the filanfe row (situacaonfe "1") and the complement row
    std::string dataEmissao;  // "YYYY-MM-DD HH:MM:SS"; empty: five minutes ago, local time
    int tpemis = 1;
    std::string issuerCnpj = "11222333000181";  // the test PKI's company
};

// The INSERT statements of one complete invoice for `numord` (digits only), one
// statement per element, plain SQL that SQLite and PostgreSQL both run.
std::vector<std::string> ErpInvoiceStatements(ErpInvoiceKind kind, std::string_view numord,
                                              const ErpInvoiceOptions& options = {});

// Runs the statements through `exec` (a session, psql, sqlite3...).
void InsertErpInvoice(const std::function<void(const std::string&)>& exec, ErpInvoiceKind kind,
                      std::string_view numord, const ErpInvoiceOptions& options = {});

// The 44-digit access key (check digit included) of the given parts.
std::string TestAccessKey(int cUF, std::string_view aamm, std::string_view cnpj, int serie, int nNF,
                          int tpEmis, int cNF);

}  // namespace zunfe::demo
