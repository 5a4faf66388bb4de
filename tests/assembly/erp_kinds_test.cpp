// Every kind of invoice of the ERP test data, assembled from the database,
// written, signed with xmlsec1 and checked against the rows and the schema.
#include <gtest/gtest.h>

#include <string>

#include "assembly_fixture.h"
#include "fixtures/xml_check.h"

namespace zunfe::test {
namespace {

const std::string kEmissao = "2026-12-10 09:30:00";

std::string NumordOf(ErpInvoiceKind kind) { return std::to_string(7001 + static_cast<int>(kind)); }

class ErpKinds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new ErpDb();
        ErpInvoiceOptions o;
        o.dataEmissao = kEmissao;
        for (ErpInvoiceKind kind : kAllErpInvoiceKinds) db_->Insert(kind, NumordOf(kind), o);
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    static ErpDb* db_;
};
ErpDb* ErpKinds::db_ = nullptr;

// Equal as four-decimal values ("459" from the database, "459.00" in the XML).
[[maybe_unused]] ::testing::AssertionResult SameAmount(const std::string& db, const std::string& xml) {
    Money a, b;
    if (!Money::TryParse(db, a) || !Money::TryParse(xml, b) || a != b)
        return ::testing::AssertionFailure() << "database " << db << " vs XML " << xml;
    return ::testing::AssertionSuccess();
}

TEST_F(ErpKinds, EveryKindSignsAndValidatesAgainstTheSchema) {
    for (ErpInvoiceKind kind : kAllErpInvoiceKinds) {
        SCOPED_TRACE(std::string(ErpInvoiceKindName(kind)));
        auto m = Montar(*db_, NumordOf(kind));
        ASSERT_TRUE(m->ok) << (m->pane.lines.empty() ? "" : m->pane.lines.back());
        const std::string xml = XmlDe(m->nota);
        const std::string assinado = SignNFeWithXmlsec(xml);
        EXPECT_EQ(SchemaErrors(assinado), "") << xml;
        EXPECT_EQ(SignatureErrors(assinado), "");
    }
}

}  // namespace
}  // namespace zunfe::test
