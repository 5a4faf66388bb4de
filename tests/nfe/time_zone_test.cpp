/*
 * Checks how the UTC offset is chosen: the per-state table with its daylight-saving periods, the
 * machine's zone, a fixed manual offset, and the writer's use of the issuer's state code for
 * dhEmi. FusoDaMaquina holds a machine zone for the lifetime of the object, so each system-mode
 * check sees the zone it names.
 */
#include "nfe/nfe_time_zone.h"

#include <gtest/gtest.h>

#include "fixtures/machine_time_zone.h"
#include "fixtures/nfe_samples.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {
namespace {

// Table mode with no offset text, so the result depends only on the state and the instant.
const TZuTimeZoneConfig kPorEstado{TZuModoTimeZone::tzTabelaAntiga, ""};

// The boundary cases pin the period ends. 2019-02-17 at 00:00:00 is still -02:00 while 10:00 is
// not, the start Sunday counts from midnight, and from November 2019 on there is no daylight time.
TEST(TimeZone, PerStateTableWithDaylightSaving) {
    struct Case {
        const char* uf;
        LocalDateTime when;
        const char* offset;
    };
    const Case cases[] = {
        {"SP", {2026, 3, 10, 14, 5, 0}, "-03:00"},
        {"SP", {2018, 1, 10, 12, 0, 0}, "-02:00"},
        {"AM", {2018, 1, 10, 12, 0, 0}, "-04:00"},  // no daylight time in AM
        {"MS", {2018, 1, 10, 12, 0, 0}, "-03:00"},
        {"AC", {2018, 1, 10, 12, 0, 0}, "-05:00"},
        {"BA", {2018, 1, 10, 12, 0, 0}, "-03:00"},
        {"SP", {2012, 2, 20, 12, 0, 0}, "-02:00"},  // 19 Feb 2012 was Carnival Sunday: end moved to the 26th
        {"SP", {2012, 2, 26, 0, 0, 1}, "-03:00"},
        {"SP", {2019, 2, 17, 0, 0, 0}, "-02:00"},  // the end instant itself is included
        {"SP", {2019, 2, 17, 10, 0, 0}, "-03:00"},
        {"SP", {2017, 10, 14, 23, 59, 59}, "-03:00"},  // third Sunday of October 2017 is the 15th
        {"SP", {2017, 10, 15, 0, 0, 0}, "-02:00"},
        {"SP", {2018, 11, 3, 12, 0, 0}, "-03:00"},  // 2018 started on the first Sunday of November
        {"SP", {2018, 11, 4, 12, 0, 0}, "-02:00"},
        {"SP", {2019, 11, 10, 12, 0, 0}, "-03:00"},  // abolished
        {"SP", {2020, 1, 10, 12, 0, 0}, "-03:00"},
        {"RS", {2016, 12, 25, 8, 0, 0}, "-02:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OffsetFusoHorario(kPorEstado, c.uf, c.when), c.offset)
            << c.uf << " " << c.when.year << "-" << c.when.month << "-" << c.when.day << " " << c.when.hour;
}

TEST(TimeZone, SystemAndManualModes) {
    auto offsetIn = [](const char* tz) {
        const test::FusoDaMaquina zona(tz);
        return OffsetDoSistema();
    };
    EXPECT_EQ(offsetIn("America/Sao_Paulo"), "-03:00");
    EXPECT_EQ(offsetIn("Asia/Kolkata"), "+05:30");
    EXPECT_EQ(offsetIn("UTC"), "+00:00");
    {
        const test::FusoDaMaquina zona("America/Manaus");
        // An empty config falls back to the machine's zone, so SP gets the Manaus offset.
        EXPECT_EQ(OffsetFusoHorario({}, "SP", {2018, 1, 10, 12, 0, 0}),
                  "-04:00");  // the system's, not the state's
    }

    // Manual mode returns its text unchanged, whatever the state or date.
    EXPECT_EQ(OffsetFusoHorario({TZuModoTimeZone::tzManual, "-01:00"}, "SP", {2026, 3, 10}), "-01:00");
    EXPECT_EQ(FormatarDataHoraTZ({2026, 3, 10, 14, 5, 0}, "-03:00"), "2026-03-10T14:05:00-03:00");
}

// The dhEmi offset follows Ide.cUF through the same table; dSaiEnt is emptied so that only dEmi is
// formatted.
TEST(TimeZone, WriterUsesTheIssuersState) {
    struct Case {
        int cUF;
        LocalDateTime dEmi;
        const char* dhEmi;
    };
    const Case cases[] = {
        {35, {2026, 3, 10, 14, 5, 0}, "2026-03-10T14:05:00-03:00"},
        {35, {2018, 1, 10, 9, 0, 0}, "2018-01-10T09:00:00-02:00"},
        {13, {2018, 1, 10, 9, 0, 0}, "2018-01-10T09:00:00-04:00"},
        {91, {2018, 1, 10, 9, 0, 0}, "2018-01-10T09:00:00-02:00"},  // national environment counts as DF
        {99, {2018, 1, 10, 9, 0, 0}, "2018-01-10T09:00:00-03:00"},  // unknown code keeps the default
    };
    TNFeXmlWriterOptions o;
    o.TimeZone = kPorEstado;
    for (const auto& c : cases) {
        TNFe nfe = test::NFeSample("venda_normal");
        nfe.Ide.cUF = c.cUF;
        nfe.Ide.dEmi = c.dEmi;
        nfe.Ide.dSaiEnt = {};
        auto xml = GerarXmlNFe(nfe, o).xml;
        EXPECT_NE(xml.find(std::string("<dhEmi>") + c.dhEmi + "</dhEmi>"), std::string::npos) << c.cUF;
    }
}

}  // namespace
}  // namespace zunfe
