/*
 * Builds the SQL INSERT statements for one ERP invoice. A Builder fills a dadosnotanfe header row
 * with a fixed issuer, a default recipient and zeroed side totals. Each invoice kind in
 * ErpInvoiceStatements then adds item, payment and other rows and patches header or item columns.
 * Item adds its product, ICMS, PIS and COFINS amounts to the running Totals, and the strip helpers
 * subtract them again, so they must run after Item. Finish writes the totals into the header and
 * returns the header first, then the rows in insertion order, then the queue rows when asked.
 * Every value is held as a ready SQL literal, with money in integer cents.
 */
#include "demo/kit/erp_invoices.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace zunfe::demo {

namespace {

// ---- SQL literals --------------------------------------------------------------

std::string Q(std::string_view text) {
    // Doubles each single quote inside the text, so D'AGUA becomes 'D''AGUA'; an empty view gives
    // ''.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Cents as a decimal literal: 12345 -> 123.45
std::string C(int64_t cents) {
    char buf[32];
    // The sign is printed separately and both parts come from the absolute value, so -5 cents
    // gives -0.05 rather than a misplaced minus after the dot.
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(cents) / 100),
                  static_cast<long long>(std::llabs(cents) % 100));
    return buf;
}

// Ten-thousandths as a decimal literal: quantities, rates and weights.
std::string F4(int64_t v) {
    char buf[32];
    // 15000 gives 1.5000; every caller in this file passes a non-negative value.
    std::snprintf(buf, sizeof buf, "%lld.%04lld", static_cast<long long>(v / 10000),
                  static_cast<long long>(v % 10000));
    return buf;
}

std::string I(int64_t v) {
    return std::to_string(v);
}

constexpr const char* kNull = "NULL";

// Rounded share of `cents` at `rate` hundredths of a percent (1800 = 18%).
int64_t Share(int64_t cents, int64_t rate) {
    // Adding half the divisor before integer division rounds half up for non-negative inputs:
    // Share(45900, 1800) = (82620000 + 5000) / 10000 = 8262. A rate above 10000 is a share over
    // 100%, as the ST base at 14000 uses.
    return (cents * rate + 5000) / 10000;
}

// One pending INSERT: the target table plus its columns in first-set order, each value already a
// finished SQL literal such as a quoted string, a decimal or NULL.
struct Row {
    std::string table;
    std::vector<std::pair<std::string, std::string>> cols;

    // An existing column has its value replaced in place and keeps its position, so a later Set
    // overrides instead of adding a duplicate column; returning *this allows chaining.
    Row& Set(const std::string& col, std::string literal) {
        for (auto& [c, v] : cols)
            if (c == col) {
                v = std::move(literal);
                return *this;
            }
        cols.emplace_back(col, std::move(literal));
        return *this;
    }
    // Columns come out in the order they were first set; a row with no columns yields empty
    // parentheses.
    std::string Sql() const {
        std::string names, values;
        for (const auto& [c, v] : cols) {
            names += (names.empty() ? "" : ", ") + c;
            values += (values.empty() ? "" : ", ") + v;
        }
        return "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")";
    }
};

// ---- dates -------------------------------------------------------------------------

std::tm ParseStamp(const std::string& stamp) {
    // Reads six integers and shifts year and month to the tm conventions (years since 1900, months
    // from 0); tm_isdst -1 leaves daylight saving to mktime.
    std::tm tm{};
    // Fewer than six matched fields, including an empty stamp, throws invalid_argument naming the
    // field.
    if (std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6)
        throw std::invalid_argument("dataEmissao: " + stamp);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return tm;
}

std::string Stamp(std::tm tm, int addDays = 0) {
    // The days are added to the day of month and mktime normalises any overflow into later or
    // earlier months, so negative addDays works too.
    tm.tm_mday += addDays;
    std::mktime(&tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string DefaultEmission() {
    // The result goes back through Stamp so the Builder parses it exactly like a caller-supplied
    // stamp.
    const std::time_t t = std::time(nullptr) - 300;
    std::tm tm{};
    localtime_r(&t, &tm);
    return Stamp(tm);
}

// ---- parties --------------------------------------------------------------------------

struct Party {
    // Recipient data as C strings in the order Dest reads them; an empty ie marks a recipient
    // without state registration, and cmun 0 means no municipality code.
    const char *cnpj, *ie, *xnome, *cep, *xlgr, *nro, *xbairro, *xmun, *uf;
    int cmun;
    const char* fone;
    const char* email;
};

// The customer's municipality code is left out on purpose: the ERP often
// sends only the name, and the assembly looks the code up.
constexpr Party kClienteSP{"33876456000179",
                           "148256770004",
                           "CLIENTE EXEMPLO COMERCIO LTDA",
                           "13010100",
                           "RUA BARAO DE JAGUARA",
                           "1481",
                           "CENTRO",
                           "Campinas",
                           "SP",
                           0,
                           "1932345678",
                           "compras@clienteexemplo.com.br"};
// Recipient used by the Ipi kind, with its municipality code filled in.
constexpr Party kClienteRJ{"61098954000173", "85123459",           "DISTRIBUIDORA CARIOCA LTDA",
                           "20040002",       "AVENIDA RIO BRANCO", "156",
                           "CENTRO",         "Rio de Janeiro",     "RJ",
                           3304557,          "2122334455",         "fiscal@carioca.com.br"};
// Recipient of the returned goods in the Devolucao kind.
constexpr Party kFornecedorSP{"60543210000158", "794365120019",       "FORNECEDORA PAULISTA DE PECAS S A",
                              "09015000",       "RUA DAS INDUSTRIAS", "250",
                              "VILA SAO PEDRO", "Santo André",        "SP",
                              3547809,          "1144556677",         "nfe@fornecedorapaulista.com.br"};

// Running sums in cents that Finish copies into the header; vNF adds ST, IPI and import tax to the
// products, while ICMS, PIS and COFINS are not added.
struct Totals {
    int64_t vProd = 0, vBC = 0, vICMS = 0, vBCST = 0, vST = 0, vIPI = 0, vPIS = 0, vCOFINS = 0, vII = 0;
    int64_t vNF() const { return vProd + vST + vIPI + vII; }
};

// qtd4 of 10000 is one unit, so kCaneta's 100000 is ten units and its value is 100000 * 4590 /
// 10000 = 45900 cents.
struct Product {
    const char *cprod, *cean, *xprod, *ncm, *ucom;
    int64_t qtd4;        // quantity in ten-thousandths
    int64_t precoCents;  // unit price
};

class Builder {
  public:
    // The stamp is parsed before Header runs because Header calls Date. nnf keeps numord modulo
    // 10^9 so it fits nine digits, with 0 mapped to 1: numord 12345678901 gives 345678901. stoll
    // throws when numord is empty or beyond long long.
    Builder(std::string_view numord, const ErpInvoiceOptions& o) : n_(numord), o_(o) {
        emissao_ = ParseStamp(o.dataEmissao.empty() ? DefaultEmission() : o.dataEmissao);
        long long nnf = std::stoll(std::string(numord)) % 1000000000LL;
        nnf_ = nnf == 0 ? 1 : nnf;
        Header();
    }

    // Public so each invoice kind can patch header columns that the constructor already filled.
    Row header{"dadosnotanfe", {}};
    std::vector<Row> rows;  // everything after the header
    // Public and adjusted directly by kinds whose taxes Item does not track: ST, IPI and import
    // tax.
    Totals tot;

    // Returned unquoted: numord holds only digits, so it serves as a numeric literal in every row.
    std::string N() const { return n_; }
    // The emission stamp shifted by addDays, as a quoted literal; used for due dates and the
    // import dates.
    std::string Date(int addDays = 0) const { return Q(Stamp(emissao_, addDays)); }

    // Overwrites every recipient column, so a later call replaces the kClienteSP data set by
    // Header. indiedest is 1 when ie is non-empty and 9 when it is empty; cmund becomes NULL when
    // cmun is 0.
    void Dest(const Party& p) {
        header.Set("cnpjd", Q(p.cnpj)).Set("ied", Q(p.ie)).Set("indiedest", p.ie[0] ? "1" : "9");
        header.Set("xnomed", Q(p.xnome))
            .Set("email", Q(p.email))
            .Set("cepd", Q(p.cep))
            .Set("xlgrd", Q(p.xlgr));
        header.Set("nrod", Q(p.nro))
            .Set("xcpld", Q(""))
            .Set("xbairrod", Q(p.xbairro))
            .Set("xmund", Q(p.xmun));
        header.Set("ufd", Q(p.uf)).Set("cmund", p.cmun ? I(p.cmun) : kNull).Set("foned", Q(p.fone));
        header.Set("cpaisd", "55").Set("xpaisd", Q("BRASIL"));
    }

    // An item with ICMS 00 at `aliqIcms`, PIS/COFINS 01 and IPI not taxed (53).
    Row& Item(int nitem, const Product& p, const char* cfop, int64_t aliqIcms = 1800) {
        // Integer division drops any fraction of a cent: kCaderno gives 500000 * 2290 / 10000 =
        // 114500.
        const int64_t vprod = p.qtd4 * p.precoCents / 10000;
        Row r{"dadositemnfe", {}};
        r.Set("numord", N()).Set("nitem", I(nitem)).Set("cprod", Q(p.cprod)).Set("cean", Q(p.cean));
        r.Set("ceantrib", Q(p.cean)).Set("xprod", Q(p.xprod)).Set("NCM", Q(p.ncm)).Set("cfop", Q(cfop));
        r.Set("ucom", Q(p.ucom)).Set("utrib", Q(p.ucom)).Set("qcom", F4(p.qtd4)).Set("qtrib", F4(p.qtd4));
        r.Set("vprod", C(vprod)).Set("vuncom", C(p.precoCents)).Set("vuntrib", C(p.precoCents));
        r.Set("orig", "0")
            .Set("CST", "0")
            .Set("modbc", "3")
            .Set("vbc", C(vprod))
            .Set("picms", F4(aliqIcms * 100 / 100));
        // C prints hundredths of a percent as a percent, so 1800 becomes 18.00; vicms is the
        // rounded share at that rate.
        r.Set("picms", C(aliqIcms)).Set("vicms", C(Share(vprod, aliqIcms)));
        r.Set("cstipi", Q("53")).Set("cenqipi", Q("999"));
        r.Set("cstpis", Q("01"))
            .Set("vbcpis", C(vprod))
            .Set("ppis", "1.6500")
            .Set("vpis", C(Share(vprod, 165)));
        r.Set("cstcofins", Q("01")).Set("vbcofins", C(vprod)).Set("pcofins", "7.6000");
        r.Set("vcofins", C(Share(vprod, 760)));
        // The totals take the same rounded shares written into the row, so NoOwnIcms and
        // NoPisCofins can later subtract exactly by reading the row back.
        tot.vProd += vprod;
        tot.vBC += vprod;
        tot.vICMS += Share(vprod, aliqIcms);
        tot.vPIS += Share(vprod, 165);
        tot.vCOFINS += Share(vprod, 760);
        rows.push_back(std::move(r));
        // The returned reference points into rows and is only valid until the next push_back; each
        // caller finishes with it before adding another row.
        return rows.back();
    }

    // Takes the item's ICMS out of the totals (an item whose ICMS is not the plain 00 one).
    void NoOwnIcms(Row& item) {
        // Parses the row's vbc and vicms back to cents and subtracts them, then sets the ICMS
        // columns to NULL. A second call subtracts nothing because Cents reads NULL as 0.
        for (const auto& [c, v] : item.cols) {
            if (c == "vbc") tot.vBC -= Cents(v);
            if (c == "vicms") tot.vICMS -= Cents(v);
        }
        item.Set("vbc", kNull).Set("vicms", kNull).Set("picms", kNull).Set("modbc", kNull);
    }
    // Reverses the item's PIS and COFINS the same way and sets cst for both. Callers that then
    // write non-null amounts must add them to tot themselves, as Importacao does.
    void NoPisCofins(Row& item, const char* cst) {
        for (const auto& [c, v] : item.cols) {
            if (c == "vpis") tot.vPIS -= Cents(v);
            if (c == "vcofins") tot.vCOFINS -= Cents(v);
        }
        item.Set("cstpis", Q(cst)).Set("vbcpis", kNull).Set("ppis", kNull).Set("vpis", kNull);
        item.Set("cstcofins", Q(cst)).Set("vbcofins", kNull).Set("pcofins", kNull).Set("vcofins", kNull);
    }

    // One dadospagamentonfe row dated at the emission stamp; tpintegra 0 is the default, which
    // VariosPagamentos overrides on its card payment.
    void Payment(const char* tpag, int64_t cents, const char* indpag = "0") {
        Row r{"dadospagamentonfe", {}};
        r.Set("numord", N()).Set("tpag", Q(tpag)).Set("vPag", C(cents)).Set("indpag", Q(indpag));
        r.Set("tpintegra", "0").Set("dpag", Date());
        rows.push_back(std::move(r));
    }

    // Must be the last call: the totals are read only here. incoming chooses the
    // complementonfentra table and tiponfe E instead of complementonfsaida and S.
    std::vector<std::string> Finish(bool incoming) {
        header.Set("vbc", C(tot.vBC))
            .Set("vicms", C(tot.vICMS))
            .Set("vbcst", C(tot.vBCST))
            .Set("vst", C(tot.vST));
        header.Set("vprod", C(tot.vProd)).Set("vipi", C(tot.vIPI)).Set("vpis", C(tot.vPIS));
        header.Set("vcofins", C(tot.vCOFINS)).Set("vii", C(tot.vII)).Set("vnf", C(tot.vNF()));
        std::vector<std::string> out{header.Sql()};
        for (const auto& r : rows) out.push_back(r.Sql());
        // The two queue rows come after every item and payment row, so the note and its complement
        // exist before its queue entry.
        if (o_.queued) {
            const char* tipo = incoming ? "E" : "S";
            out.push_back(Row{incoming ? "complementonfentra" : "complementonfsaida",
                              {{"numord", N()}, {"situacaonfe", Q("1")}}}
                              .Sql());
            out.push_back(Row{
                "filanfe",
                {{"numord", N()},
                 {"tiponfe", Q(tipo)},
                 {"situacaonfe", Q("1")},
                 {"filial", Q(o_.filial)},
                 {"datahoraenvio",
                  Date()}}}.Sql());
        }
        return out;
    }

    long long nnf() const { return nnf_; }

  private:
    // Inverse of C for the literals this file writes: 123.45 gives 12345 and 1.5 gives 150,
    // because the fraction is padded and cut to two digits. A literal without a dot counts as
    // whole units, and NULL gives 0.
    static int64_t Cents(const std::string& literal) {
        if (literal == kNull) return 0;
        const auto dot = literal.find('.');
        const int64_t whole = std::stoll(literal.substr(0, dot));
        const std::string frac =
            dot == std::string::npos ? "00" : (literal.substr(dot + 1) + "00").substr(0, 2);
        return whole * 100 + std::stoll(frac);
    }

    // Fills every column the header needs with the fixed test issuer and zeroed side totals; each
    // kind overwrites only what differs. A tpemis other than 1 also adds a justification and a
    // dhcont stamp.
    void Header() {
        Row& h = header;
        // demi, dsaient, hsaient and dhcont all take the same emission literal from Date.
        h.Set("numord", N()).Set("nnf", I(nnf_)).Set("cnpj", Q(o_.issuerCnpj)).Set("demi", Date());
        h.Set("mod", "55").Set("serie", "1").Set("uf", Q("SP")).Set("tpemis", I(o_.tpemis));
        if (o_.tpemis != 1)
            h.Set("xjust", Q("Falha de comunicacao com a SEFAZ autorizadora")).Set("dhcont", Date());
        h.Set("tpnf", "1").Set("natop", Q("VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS"));
        h.Set("dsaient", Date()).Set("hsaient", Date()).Set("iddest", "1").Set("indfinal", "0");
        h.Set("indpres", "1").Set("finnfe", "1").Set("cuf", "35").Set("cmunfg", "3550308");
        h.Set("indintermed", "0").Set("femail", "0");
        h.Set("ie", Q("110223332440")).Set("im", Q("1234567")).Set("cnae", Q("4751201"));
        h.Set("xnome", Q("EMPRESA TESTE LTDA"))
            .Set("xfan", Q("ZUNFE TESTE"))
            .Set("iest", Q(""))
            .Set("crt", Q("3"));
        h.Set("fone", Q("1132105000")).Set("cep", Q("01310100")).Set("xlgr", Q("AVENIDA PAULISTA"));
        h.Set("nro", Q("1000")).Set("xcpl", Q("CONJ 101")).Set("xbairro", Q("BELA VISTA"));
        h.Set("xmun", Q("São Paulo")).Set("cmun", "3550308").Set("cpais", "55").Set("xpais", Q("BRASIL"));
        h.Set("infcpl", Q("Pedido interno " + n_ + "#-#Documento emitido por ME ou EPP: nao"));
        h.Set("infadfisco", Q(""));
        h.Set("vFCPUFDest", "0").Set("vICMSUFDest", "0").Set("vICMSUFRemet", "0").Set("vfrete", "0");
        h.Set("vseg", "0").Set("vdesc", "0").Set("voutro", "0").Set("vicmsdeson", "0").Set("vfcp", "0");
        h.Set("vfcpst", "0").Set("vfcpstret", "0").Set("vipidevol", "0");
        h.Set("vbcirrf", "0")
            .Set("virrf", "0")
            .Set("vretpis", "0")
            .Set("vretcofins", "0")
            .Set("vretcsll", "0");
        // The SP customer is the default recipient; kinds with another recipient call Dest again
        // or overwrite the columns.
        Dest(kClienteSP);
    }

    std::string n_;
    ErpInvoiceOptions o_;
    std::tm emissao_{};
    long long nnf_ = 1;
};

// Test products following Product's scale: kMotor is 2 units at 3850.00, and kCafe is 100 units at
// 1650.00.
constexpr Product kCaneta{
    "CAN-001", "7891234567895", "CANETA ESFEROGRAFICA AZUL CAIXA 50 UN", "96081000", "CX", 100000, 4590};
constexpr Product kCaderno{"CAD-200", "SEM GTIN", "CADERNO UNIVERSITARIO 200 FOLHAS", "48202000", "UN",
                           500000,    2290};
constexpr Product kMotor{"MOT-075", "SEM GTIN", "MOTOR ELETRICO TRIFASICO 7,5 CV", "85015210", "UN",
                         20000,     385000};
constexpr Product kPneu{"PNE-175", "SEM GTIN", "PNEU 175/70 R14 RADIAL", "40111000", "UN", 40000, 31990};
constexpr Product kNotebook{"NTB-I7", "SEM GTIN", "NOTEBOOK 15,6 POL CORE I7 16GB", "84713012", "UN",
                            10000,    420000};
constexpr Product kCafe{"CAF-ARA", "SEM GTIN", "CAFE ARABICA CRU EM GRAO SACA 60 KG", "09011110", "SC",
                        1000000,   165000};

// Two intrastate items and one payment of type 01; the payment amount is read after both items, so
// it equals vNF.
void Vendas(Builder& b) {
    b.Item(1, kCaneta, "5102");
    b.Item(2, kCaderno, "5102");
    b.Payment("01", b.tot.vNF());
}

}  // namespace

// Falls through to ? only for a value outside the listed enumerators.
std::string_view ErpInvoiceKindName(ErpInvoiceKind kind) {
    switch (kind) {
        case ErpInvoiceKind::VendaIcms:
            return "VendaIcms";
        case ErpInvoiceKind::SimplesNacional:
            return "SimplesNacional";
        case ErpInvoiceKind::SubstituicaoTributaria:
            return "SubstituicaoTributaria";
        case ErpInvoiceKind::Ipi:
            return "Ipi";
        case ErpInvoiceKind::Devolucao:
            return "Devolucao";
        case ErpInvoiceKind::Importacao:
            return "Importacao";
        case ErpInvoiceKind::Exportacao:
            return "Exportacao";
        case ErpInvoiceKind::VariosPagamentos:
            return "VariosPagamentos";
        case ErpInvoiceKind::TransportadoraVolumes:
            return "TransportadoraVolumes";
        case ErpInvoiceKind::CobrancaDuplicatas:
            return "CobrancaDuplicatas";
    }
    return "?";
}

// Builds 43 digits, 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8, with model 55 fixed in the middle, then
// appends a modulo-11 check digit. Precisions %.4s and %.14s cut a longer aamm or cnpj; shorter
// ones give a shorter key.
std::string TestAccessKey(int cUF, std::string_view aamm, std::string_view cnpj, int serie, int nNF,
                          int tpEmis, int cNF) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d%.4s%.14s55%03d%09d%d%08d", cUF, std::string(aamm).c_str(),
                  std::string(cnpj).c_str(), serie, nNF, tpEmis, cNF);
    const std::string k = buf;
    int sum = 0, weight = 2;
    for (auto it = k.rbegin(); it != k.rend(); ++it) {
        // Weights run 2 to 9 from the rightmost digit and wrap back to 2, so the last digit weighs
        // 2 and the ninth from the end weighs 2 again.
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    // A remainder of 0 or 1 gives check digit 0, otherwise 11 minus it: a sum of 105 gives
    // remainder 6 and digit 5.
    const int r = sum % 11;
    return k + std::to_string(r < 2 ? 0 : 11 - r);
}

std::vector<std::string> ErpInvoiceStatements(ErpInvoiceKind kind, std::string_view numord,
                                              const ErpInvoiceOptions& options) {
    // Only ASCII digits pass; an empty numord gets through this loop and then fails in the
    // Builder's stoll.
    for (char c : numord)
        if (c < '0' || c > '9') throw std::invalid_argument("numord must be digits");
    Builder b(numord, options);
    Row& h = b.header;
    bool incoming = false;
    switch (kind) {
        case ErpInvoiceKind::VendaIcms: {
            Vendas(b);
            // After the sale, this kind adds an authorised-XML row and two observation rows; the
            // seller text keeps its surrounding spaces.
            b.rows.push_back(
                Row{"dadosautorizacaoxml", {{"numord", b.N()}, {"cpf_cnpj", Q("47882033000176")}}});
            b.rows.push_back(
                Row{"dadosobservacao",
                    {{"numord", b.N()}, {"xcampo", Q("Vendedor")}, {"xtexto", Q(" JOAO PEREIRA ")}}});
            b.rows.push_back(Row{"dadosobservacao",
                                 {{"numord", b.N()}, {"xcampo", Q("Pedido")}, {"xtexto", Q("PV-" + b.N())}}});
            break;
        }
        case ErpInvoiceKind::SimplesNacional: {
            // crt 1 on the header, after which each item drops its ICMS 00 figures and carries a
            // CSOSN instead of a CST.
            h.Set("crt", Q("1")).Set("xnome", Q("EMPRESA TESTE LTDA ME"));
            h.Set("infcpl", Q("DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL#-#"
                              "PERMITE O APROVEITAMENTO DO CREDITO DE ICMS NO VALOR DE R$ 11,75"));
            Row& credito = b.Item(1, kCaneta, "5102");
            b.NoOwnIcms(credito);
            credito.Set("CST", kNull).Set("CSOSN", "101").Set("pcredsn", "2.5600");
            // Share(45900, 256) = (11750400 + 5000) / 10000 = 1175 cents, the 11,75 quoted in
            // infcpl, computed from kCaneta's fixed product value.
            credito.Set("vcredicmssn", C(Share(45900, 256)));
            b.NoPisCofins(credito, "99");
            // NoPisCofins already took PIS and COFINS out of the totals, so these zero literals do
            // not touch them.
            credito.Set("vbcpis", "0").Set("ppis", "0").Set("vpis", "0");
            credito.Set("vbcofins", "0").Set("pcofins", "0").Set("vcofins", "0");
            Row& semCredito = b.Item(2, kCaderno, "5102");
            b.NoOwnIcms(semCredito);
            semCredito.Set("CST", kNull).Set("CSOSN", "102");
            b.NoPisCofins(semCredito, "99");
            semCredito.Set("vbcpis", "0").Set("ppis", "0").Set("vpis", "0");
            semCredito.Set("vbcofins", "0").Set("pcofins", "0").Set("vcofins", "0");
            b.Payment("01", b.tot.vNF());
            break;
        }
        case ErpInvoiceKind::SubstituicaoTributaria: {
            h.Set("natop", Q("VENDA DE MERCADORIA SUJEITA A ST"));
            Row& st = b.Item(1, kPneu, "5403");
            // Item's formula again: 4 units at 319.90 = 127960 cents. The ST base at 140% is
            // 179144, and the ST tax is Share(179144, 1800) - Share(127960, 1800) = 32246 - 23033
            // = 9213.
            const int64_t vprod = kPneu.qtd4 * kPneu.precoCents / 10000;
            const int64_t vbcst = Share(vprod, 14000);  // MVA 40%
            const int64_t vicmsst = Share(vbcst, 1800) - Share(vprod, 1800);
            st.Set("CST", "10").Set("CEST", Q("1600100")).Set("modbcst", "4").Set("pmvast", "40.0000");
            st.Set("vbcst", C(vbcst)).Set("picmsst", "18.0000").Set("vicmsst", C(vicmsst));
            // Item only tracks own ICMS, so the ST base and tax are added here; vST then enters
            // vNF and the payment.
            b.tot.vBCST += vbcst;
            b.tot.vST += vicmsst;
            // The second item reuses kPneu's quantity and price, so its retained-ST figures repeat
            // the first item's base with only code and description changed. Its own ICMS is
            // removed, and nothing retained enters the totals.
            Row& retido = b.Item(2, kPneu, "5405");
            b.NoOwnIcms(retido);
            retido.Set("nitem", "2").Set("cprod", Q("PNE-185")).Set("xprod", Q("PNEU 185/65 R15 RADIAL"));
            retido.Set("CST", "60").Set("CEST", Q("1600100")).Set("vbcstret", C(Share(vprod, 14000)));
            retido.Set("pst", "18.0000").Set("vicmssubstituto", C(Share(vprod, 1800)));
            retido.Set("vicmsstret", C(Share(Share(vprod, 14000), 1800) - Share(vprod, 1800)));
            b.Payment("01", b.tot.vNF());
            break;
        }
        case ErpInvoiceKind::Ipi: {
            h.Set("natop", Q("VENDA DE PRODUCAO DO ESTABELECIMENTO")).Set("iddest", "2");
            b.Dest(kClienteRJ);
            // ICMS at 12% on vprod 770000. IPI at 10% is 77000 and is added to tot.vIPI, so vNF is
            // 847000 and the payment covers it.
            Row& item = b.Item(1, kMotor, "6101", 1200);
            const int64_t vprod = kMotor.qtd4 * kMotor.precoCents / 10000;
            item.Set("cstipi", Q("50"))
                .Set("cenqipi", Q("999"))
                .Set("vbcipi", C(vprod))
                .Set("pipi", "10.0000");
            item.Set("vipi", C(Share(vprod, 1000)));
            b.tot.vIPI += Share(vprod, 1000);
            b.Payment("01", b.tot.vNF());
            break;
        }
        case ErpInvoiceKind::Devolucao: {
            // referenciada is a separate numord, 9 followed by this one, for the referenced note's
            // complement row. substr(25, 9) is the key's nNF field because 2 + 4 + 14 + 2 + 3 = 25
            // digits come before it.
            const std::string referenciada = "9" + std::string(numord);
            const std::string chave = TestAccessKey(35, "2611", "60543210000158", 1, 48213, 1, 73920451);
            h.Set("natop", Q("DEVOLUCAO DE COMPRA PARA COMERCIALIZACAO")).Set("finnfe", "4");
            b.Dest(kFornecedorSP);
            h.Set("infcpl",
                  Q("Devolucao referente a NF-e " + chave.substr(25, 9) + "#-#Motivo: avaria no transporte"));
            Row& item = b.Item(1, kCaderno, "5202");
            item.Set("pdevol", "100.0000");
            // A zero payment of type 90, so the payments here do not add up to vNF.
            b.Payment("90", 0);
            b.rows.back().Set("vPag", "0.00");
            // A complement row for the referenced note carries situacaonfe 6 and the generated
            // key; the next row links this numord to it.
            b.rows.push_back(
                Row{"complementonfsaida",
                    {{"numord", referenciada}, {"situacaonfe", Q("6")}, {"chavedeacessonfe", Q(chave)}}});
            b.rows.push_back(
                Row{"referencianfcomplementar",
                    {{"numordnfcomplementar", b.N()}, {"numordnfsaida", referenciada}, {"RefNfe", Q("")}}});
            break;
        }
        case ErpInvoiceKind::Importacao: {
            incoming = true;
            // tpnf 0 with incoming true; instead of calling Dest, the recipient columns are
            // replaced one by one with a foreign party.
            h.Set("tpnf", "0").Set("natop", Q("COMPRA PARA COMERCIALIZACAO - IMPORTACAO")).Set("iddest", "3");
            h.Set("cnpjd", Q("")).Set("idestrangeiro", Q("")).Set("ied", Q("")).Set("indiedest", "9");
            h.Set("xnomed", Q("SHENZHEN BRIGHT ELECTRONICS CO LTD")).Set("email", Q("")).Set("cepd", Q(""));
            h.Set("xlgrd", Q("NANSHAN DISTRICT KEJI ROAD"))
                .Set("nrod", Q("88"))
                .Set("xbairrod", Q("NANSHAN"));
            h.Set("xmund", Q("EXTERIOR")).Set("ufd", Q("EX")).Set("cmund", "9999999").Set("foned", Q(""));
            h.Set("cpaisd", "1600").Set("xpaisd", Q("CHINA, REPUBLICA POPULAR"));
            Row& item = b.Item(1, kNotebook, "3102");
            // vprod is 420000 cents and the import tax at 16% is 67200. The IPI base vprod + vii
            // is 487200, and its IPI at 15% is 73080.
            const int64_t vprod = kNotebook.qtd4 * kNotebook.precoCents / 10000;
            const int64_t vii = Share(vprod, 1600);
            // The import declaration and clearance dates lie 10 and 8 days before emission.
            item.Set("ndi", Q("2612345678")).Set("ddi", b.Date(-10)).Set("xlocdesemb", Q("PORTO DE SANTOS"));
            item.Set("ufdesemb", Q("SP")).Set("ddesemb", b.Date(-8)).Set("cexportador", Q("SZBRIGHT01"));
            item.Set("tpViaTransp", "1").Set("vAFRMM", "210.00").Set("nadicao", "1").Set("nseqadic", "1");
            item.Set("cfabricante", Q("SZBRIGHT01"));
            item.Set("vbcimp", C(vprod)).Set("vdespadu", "150.00").Set("vii", C(vii)).Set("viof", "0");
            item.Set("cstipi", Q("50"))
                .Set("cenqipi", Q("999"))
                .Set("vbcipi", C(vprod + vii))
                .Set("pipi", "15.0000");
            item.Set("vipi", C(Share(vprod + vii, 1500)));
            // NoPisCofins first removes Item's 1.65% and 7.6% shares from the totals. The import
            // rates 2.10% and 9.65% are then written and added back: 8820 and 40530 cents.
            b.NoPisCofins(item, "50");
            item.Set("vbcpis", C(vprod)).Set("ppis", "2.1000").Set("vpis", C(Share(vprod, 210)));
            item.Set("vbcofins", C(vprod)).Set("pcofins", "9.6500").Set("vcofins", C(Share(vprod, 965)));
            b.tot.vPIS += Share(vprod, 210);
            b.tot.vCOFINS += Share(vprod, 965);
            b.tot.vII += vii;
            b.tot.vIPI += Share(vprod + vii, 1500);
            b.Payment("90", 0);
            b.rows.back().Set("vPag", "0.00");
            break;
        }
        case ErpInvoiceKind::Exportacao: {
            // The foreign recipient is written column by column. ICMS, PIS and COFINS are removed,
            // so the totals hold only vProd, 100 * 1650.00 = 16500000 cents, which the payment
            // equals.
            h.Set("natop", Q("VENDA DE MERCADORIA PARA O EXTERIOR")).Set("iddest", "3");
            h.Set("cnpjd", Q(""))
                .Set("idestrangeiro", Q("30712345678"))
                .Set("ied", Q(""))
                .Set("indiedest", "9");
            h.Set("xnomed", Q("IMPORTADORA RIOPLATENSE S.A.")).Set("email", Q("compras@rioplatense.com.ar"));
            h.Set("cepd", Q("")).Set("xlgrd", Q("AVENIDA CORRIENTES")).Set("nrod", Q("1234"));
            h.Set("xbairrod", Q("SAN NICOLAS")).Set("xmund", Q("EXTERIOR")).Set("ufd", Q("EX"));
            h.Set("cmund", "9999999").Set("foned", Q("541143210000")).Set("cpaisd", "639");
            h.Set("xpaisd", Q("ARGENTINA")).Set("ufembarq", Q("SP")).Set("xlocembarq", Q("PORTO DE SANTOS"));
            Row& item = b.Item(1, kCafe, "7102");
            b.NoOwnIcms(item);
            item.Set("CST", "41");
            b.NoPisCofins(item, "08");
            b.Payment("01", b.tot.vNF());
            break;
        }
        case ErpInvoiceKind::VariosPagamentos: {
            // indfinal 1 with an individual's tax number in cnpjd and no state registration, so
            // indiedest is 9.
            h.Set("indfinal", "1").Set("cnpjd", Q("52998224725")).Set("ied", Q("")).Set("indiedest", "9");
            h.Set("xnomed", Q("MARIA DA SILVA SANTOS")).Set("email", Q("maria.santos@example.com"));
            b.Item(1, kNotebook, "5102");
            b.Item(2, kCaderno, "5102");
            // total = 420000 + 114500 = 534500 cents; the card takes whatever the other three
            // leave, so 20000 + 334500 + 150000 + 30000 adds back to it.
            const int64_t total = b.tot.vNF();
            b.Payment("01", 20000);
            b.Payment("03", total - 20000 - 150000 - 30000);
            // Refers to the card payment just pushed and must be used before the next Payment
            // grows rows.
            Row& cartao = b.rows.back();
            cartao.Set("tpintegra", "2").Set("cnpj", Q("02345678000131")).Set("tband", Q("02"));
            cartao.Set("caut", Q("A1B2C3D4"));
            b.Payment("17", 150000);
            b.Payment("99", 30000);
            b.rows.back().Set("xpag", Q("Permuta"));
            break;
        }
        case ErpInvoiceKind::TransportadoraVolumes: {
            // Vendas first, then two carrier rows that differ only in volume data; the weights are
            // passed as ready decimal literals.
            Vendas(b);
            const auto transporte = [&](const char* esp, int qvol, const char* nvol, const char* pesol,
                                        const char* pesob, const char* lacre) {
                Row r{"dadostransportenfe", {}};
                r.Set("numord", b.N())
                    .Set("modFrete", "0")
                    .Set("cnpj", Q("81987654000152"))
                    .Set("cpf", Q(""));
                r.Set("xnome", Q("TRANSPORTES RAPIDOS LTDA")).Set("ie", Q("223344551000"));
                r.Set("xender", Q("RODOVIA ANHANGUERA KM 25")).Set("xmun", Q("Osasco")).Set("uf", Q("SP"));
                r.Set("placa", Q("abc1d23")).Set("ufplaca", Q("SP")).Set("rntc", Q("12345678"));
                r.Set("esp", Q(esp)).Set("marca", Q("ZUNFE")).Set("qVol", I(qvol)).Set("nVol", Q(nvol));
                r.Set("pesol", pesol).Set("pesob", pesob).Set("nlacre", Q(lacre));
                b.rows.push_back(std::move(r));
            };
            transporte("CAIXA", 2, "1", "20.5000", "22.0000", "LAC0001");
            transporte("PALETE", 1, "2", "150.0000", "165.2500", "LAC0002");
            break;
        }
        case ErpInvoiceKind::CobrancaDuplicatas: {
            h.Set("natop", Q("VENDA A PRAZO"));
            b.Item(1, kMotor, "5102");
            // total is 770000 cents, paid as one type 15 payment with indpag 1. parcela is 256666,
            // and the 003 instalment takes the remainder 256668, so the three add up to total. The
            // rows go in out of number order, 003 first.
            const int64_t total = b.tot.vNF();
            b.Payment("15", total, "1");
            const int64_t parcela = total / 3;
            const auto dup = [&](const char* ndup, int dias, int64_t valor, const char* bloqueio) {
                b.rows.push_back(Row{"dadoscobrancanfe",
                                     {{"numord", b.N()},
                                      {"ndup", Q(ndup)},
                                      {"dvenc", b.Date(dias)},
                                      {"vliq", C(valor)},
                                      {"bloqueiaimpfatdup", bloqueio}}});
            };
            dup("003", 90, total - 2 * parcela, "0");
            dup("001", 30, parcela, "0");
            dup("002", 60, parcela, "0");
            dup("900", 120, 1000, "1");  // blocked by the ERP: never printed nor sent
            // A second extra row, like 900 outside the instalment sum, with bloqueiaimpfatdup NULL
            // instead of 1.
            dup("901", 150, 1000, kNull);
            break;
        }
    }
    // Each kind adds its rows before this call, since Finish reads the totals and collects every
    // row only then.
    return b.Finish(incoming);
}

void InsertErpInvoice(const std::function<void(const std::string&)>& exec, ErpInvoiceKind kind,
                      std::string_view numord, const ErpInvoiceOptions& options) {
    // Every statement is built before the first exec, so a bad numord or stamp throws before any
    // runs; an exec that throws stops the remaining ones.
    for (const auto& s : ErpInvoiceStatements(kind, numord, options)) exec(s);
}

}  // namespace zunfe::demo
