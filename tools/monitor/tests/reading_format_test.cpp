// The text forms for people and for machines: numbers rounded for reading, names in CSV fields
// and Prometheus labels escaped so that any name reads back as itself.

#include "monitor_support.h"
#include "reading_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

TEST(ReadableNumberTest, WholeAsTheyAreOthersToATenthHalvesAwayFromZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {22, "22"},
        {-255, "-255"},
        {0, "0"},
        {65.0 / 3, "21.7"},   // an average that machines get as 21.666666666666668
        {-65.0 / 3, "-21.7"}, // below zero too
        {21.25, "21.3"},      // a true half goes away from zero
        {-21.25, "-21.3"},
        {0.15, "0.1"}, // the double lies just below the half
        {0.05, "0.1"}, // and this one just above it
        {22.04, "22.0"},
        {-0.04, "0.0"}, // no "-0.0"
        {1234567.5, "1234567.5"},
        {1e15, "1000000000000000"}, // no exponent in a large total
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadableNumber(c.value), c.text) << c.value;
    }
    EXPECT_EQ(ReadableTemperature(NoTemperature), "");
    EXPECT_EQ(ReadableTemperature(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(ReadableTemperature(65.0 / 3), "21.7");
}

const system_clock::time_point Noon = sys_days{2026y / 12 / 17} + 12h;

// Splits one CSV line by RFC 4180: quoted fields with doubled quotes.
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

TEST(CsvRowsTest, TheNameComesLastAndReadsBackWhateverItHolds) {
    const SensorNames names = {{3, "Desk, \"left\" side"}, {4, "caf\xc3\xa9"}, {5, "plain"}};
    const SensorRecord records[] = {Record(3, 22, 3, 65), Record(4, 19, 1, 19),
                                    Record(5, NoTemperature, 0, 0), Record(6, 30, 1, 30)};
    EXPECT_EQ(CsvRows(Noon, records, &names),
              "2026-12-17T12:00:00Z,3,22,21,23,3,21.666666666666668,\"Desk, \"\"left\"\" side\"\n"
              "2026-12-17T12:00:00Z,4,19,18,20,1,19,caf\xc3\xa9\n"
              "2026-12-17T12:00:00Z,5,,-256,-254,0,,plain\n"
              "2026-12-17T12:00:00Z,6,30,29,31,1,30,Sensor 6\n");
    const std::string first = CsvRows(Noon, std::span(records, 1), &names);
    const std::vector<std::string> fields = CsvFields(first.substr(0, first.size() - 1));
    ASSERT_EQ(fields.size(), 8u) << first;
    EXPECT_EQ(fields[7], names.at(3));
    EXPECT_EQ(CsvFields(NamedCsvHeader).size(), 8u);

    // Without names the rows keep the form the peer reader documents.
    EXPECT_EQ(CsvRows(Noon, std::span(records, 1)),
              "2026-12-17T12:00:00Z,3,22,21,23,3,21.666666666666668\n");
    for (const std::string& text : {std::string("a\nb"), std::string("a\rb"), std::string("\"")}) {
        EXPECT_EQ(CsvFields(CsvField(text)), std::vector<std::string>{text});
        EXPECT_EQ(CsvField(text).front(), '"');
    }
}

TEST(PrometheusTextTest, NamesAreEscapedInTheNameLabel) {
    const SensorNames names = {{3, "back\\slash \"quoted\"\nnext line"}};
    const SensorRecord records[] = {Record(3, 22, 3, 65), Record(7, NoTemperature, 0, 0)};
    const std::string text = PrometheusText(records, {}, &names);
    EXPECT_NE(text.find("quelmor_temperature_celsius{sensor=\"3\",name=\"back\\\\slash "
                        "\\\"quoted\\\"\\nnext line\"} 22\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("quelmor_readings_total{sensor=\"7\",name=\"Sensor 7\"} 0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("slash \""), std::string::npos) << "no quote left bare: " << text;
    EXPECT_EQ(PrometheusLabelValue("caf\xc3\xa9 \xe2\x84\x83"), "caf\xc3\xa9 \xe2\x84\x83");

    // Without names (the peer reader) the series have the sensor label only.
    EXPECT_NE(PrometheusText(records, {}).find("quelmor_temperature_celsius{sensor=\"3\"} 22\n"),
              std::string::npos);
}

} // namespace
