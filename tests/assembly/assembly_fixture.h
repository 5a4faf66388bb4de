/*
 * Shared support for the assembly tests. ErpDb opens an ERP database on SQLite or PostgreSQL,
 * loads invoice fixtures through its own session, and reads the first column of a query as
 * strings. Montar runs MontarNFeDoBanco for one order and returns the result, the note and the
 * pane that collected its messages. XmlDe renders the assembled note to unsigned XML, and XmlView
 * runs XPath over that XML. A typical test inserts fixtures, calls Montar, then inspects XmlDe's
 * output through XmlView.
 */
#pragma once
// A connected ERP database (SQLite file or private PostgreSQL) with the
// invoice fixtures, plus the XML reading the assembly tests share.
// Header-only so that zunfe_test_support stays free of SOCI and libxml2.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "assembly/montar_nfe.h"
#include "common/activity_log.h"
#include "common/text_encoding.h"
#include "db/erp_backend.h"
#include "fixtures/erp_invoices.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe::test {

// The database tests' connected ERP, plus the invoice fixtures and typed columns.
struct ErpDb : ErpDatabase {
    explicit ErpDb(bool postgres = false) : ErpDatabase(postgres ? Backend::Postgres : Backend::Sqlite) {}

    void Insert(ErpInvoiceKind kind, const std::string& numord, const ErpInvoiceOptions& o = {}) {
        // Each fixture statement runs on this object's session, sql, so the rows land in the same
        // database that the assembly later reads.
        InsertErpInvoice([&](const std::string& s) { sql << s; }, kind, numord, o);
    }
    // Numbers as the assembly reads them: integers plain, decimals with four places.
    std::vector<std::string> Column(const std::string& text) {
        // Only column 0 of each row is read. NULL gives an empty string, and a type outside the
        // four handled ones gives "?".
        std::vector<std::string> out;
        soci::rowset<soci::row> rows = (sql.prepare << text);
        for (const soci::row& r : rows) {
            std::string v;
            if (r.get_indicator(0) != soci::i_null) {
                switch (r.get_properties(0).get_data_type()) {
                    case soci::dt_string:
                        v = r.get<std::string>(0);
                        break;
                    case soci::dt_integer:
                        v = std::to_string(r.get<int>(0));
                        break;
                    case soci::dt_long_long:
                        v = std::to_string(r.get<long long>(0));
                        break;
                    case soci::dt_double:
                        v = Money(r.get<double>(0)).Format(4);
                        break;
                    default:
                        v = "?";
                }
            }
            out.push_back(v);
        }
        return out;
    }
};

// Montar returns this inside a unique_ptr, so pane keeps a fixed address. The panel pointers
// passed to the assembly stay valid for as long as the Montagem lives.
struct Montagem {
    bool ok = false;
    NFeMontada nota;
    MemoryPane pane;
};

inline MontagemOpcoes OpcoesDeTeste() {
    MontagemOpcoes o;
    o.pastaPrograma = ZUNFE_BIN_DIR;
    return o;
}

inline std::unique_ptr<Montagem> Montar(ErpDb& db, const std::string& numord,
                                        const std::string& comando = "criarenviarnfe",
                                        const MontagemOpcoes& opcoes = OpcoesDeTeste(), int ambiente = 2) {
    auto m = std::make_unique<Montagem>();
    MontagemEntrada e;
    e.numord = numord;
    e.comando = comando;
    e.ambiente = ambiente;
    e.filial = "01";
    // Both panels point at the same pane, so creation and contingency messages end up in one
    // place.
    e.painelCriacao = &m->pane;
    e.painelContingencia = &m->pane;
    m->ok = MontarNFeDoBanco(db.Context(), e, opcoes, m->nota);
    return m;
}

// The document's XML as the writer makes it (unsigned).
inline std::string XmlDe(NFeMontada& nota) {
    TNFeXmlWriterOptions o;
    return GerarXmlNFe(nota.nfe, o, nota.idCSRT, nota.csrt).xml;
}

// XPath over an NF-e; the prefix "n" is the NF-e namespace.
class XmlView {
  public:
    // XML_PARSE_NONET stops the parser from fetching anything over the network. The XPath context
    // starts empty and is created only after the document has parsed, since it needs the document.
    explicit XmlView(const std::string& xml)
        : doc_(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", nullptr, XML_PARSE_NONET),
               xmlFreeDoc),
          ctx_(nullptr, xmlXPathFreeContext) {
        if (!doc_) throw std::runtime_error("XML inválido");
        ctx_.reset(xmlXPathNewContext(doc_.get()));
        xmlXPathRegisterNs(ctx_.get(), BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
    }
    // Returns the text content of every matched node. The result is empty when evaluation fails or
    // yields no node set, such as for a number or a string.
    std::vector<std::string> All(const std::string& path) const {
        std::vector<std::string> out;
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> r(
            xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx_.get()), xmlXPathFreeObject);
        if (!r || !r->nodesetval) return out;
        for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
            xmlChar* c = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
            // A node without content becomes an empty string, so each match still has one entry.
            out.emplace_back(c ? reinterpret_cast<const char*>(c) : "");
            xmlFree(c);
        }
        return out;
    }
    // The first match; "<none>" when nothing matches.
    std::string Text(const std::string& path) const {
        auto all = All(path);
        return all.empty() ? "<none>" : all.front();
    }
    std::size_t Count(const std::string& path) const { return All(path).size(); }

  private:
    // doc_ is declared before ctx_, so ctx_ is destroyed first, and the context is freed before
    // the document it points into.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx_;
};

}  // namespace zunfe::test
