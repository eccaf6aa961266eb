// The XML stream under the .xlsx, .ods, .fods and XML Spreadsheet 2003
// readers, and the number parse every reader uses.
#include <gtest/gtest.h>

#include "platform/files/internal.h"

namespace files {
namespace {

// Records what the stream hands over, one line per event.
struct Recorder : XmlHandler {
    // One entry per Start and End, and one per run of text; text entries begin with an apostrophe
    // so that the Text callback can find and extend them.
    std::vector<std::string> events;
    void Start(const XmlName& name, const XmlAttributes& attributes) override {
        // A start reads "<local {ns}" and then " local{ns}=value" for each attribute, so an
        // unprefixed attribute shows empty braces, as "v{}=<" in the test below.
        std::string e = "<" + std::string(name.local.view()) + " {" + std::string(name.ns.view()) + "}";
        for (int i = 0; i < attributes.size(); ++i)
            e += " " + std::string(attributes[i].name.local.view()) + "{" +
                 std::string(attributes[i].name.ns.view()) + "}=" + std::string(attributes[i].value);
        events.push_back(e);
    }
    void End(const XmlName& name) override { events.push_back("/" + std::string(name.local.view())); }
    void Text(std::string_view text) override {
        // Adjacent Text calls are merged into one entry, so the expectation does not depend on how
        // the stream splits text, character references and CDATA; "x ", the reference and the
        // CDATA content become the single entry "'x 中<y>".
        if (!events.empty() && events.back().starts_with("'"))
            events.back().append(text);
        else
            events.push_back("'" + std::string(text));
    }
};

// Prefixes p and q are bound to the same namespace, so p:b and q:b come out alike. The xmlns
// declarations are not reported as attributes, and a self-closing element gives a start followed
// by "/b".
TEST(XmlStream, NamesByNamespaceWhateverThePrefixAndTextsDecoded) {
    Recorder r;
    ParseXml(R"(<?xml version="1.0"?>)"
             R"(<a xmlns="urn:x" xmlns:p="urn:y" xmlns:q="urn:y" p:k="1&amp;2" v="&lt;">)"
             R"(<p:b q:n="3"/><q:b/>x &#x4E2D;<![CDATA[<y>]]></a>)",
             r, "t.xml");
    EXPECT_EQ(r.events, (std::vector<std::string>{"<a {urn:x} k{urn:y}=1&2 v{}=<", "<b {urn:y} n{urn:y}=3",
                                                  "/b", "<b {urn:y}", "/b", "'x 中<y>", "/a"}));
}

TEST(XmlStream, AttributesAndNamesCompared) {
    struct Probe : XmlHandler {
        std::vector<std::string> seen;
        void Start(const XmlName& name, const XmlAttributes& a) override {
            // Is checks the namespace and the local name together, so the unprefixed c in urn:x
            // passes, while cell and y:c are skipped.
            if (!name.Is("urn:x", "c")) return;  // neither "cell" nor "c" of another namespace
            // The one-argument Get matches "r" whatever its namespace (y:r gives D1). Get("t",
            // "urn:x") misses t="s" because an unprefixed attribute takes no default namespace.
            seen.push_back(std::string(a.Get("r").value_or("-")) + "," +
                           std::string(a.Get("r", "urn:y").value_or("-")) + "," +
                           std::string(a.Get("t", "urn:x").value_or("-")));
        }
        void End(const XmlName&) override {}
        void Text(std::string_view) override {}
    } p;
    ParseXml(R"(<s xmlns="urn:x" xmlns:y="urn:y"><c r="A1"/><cell r="B1"/><y:c r="C1"/>)"
             R"(<c y:r="D1" t="s"/><c/></s>)",
             p, "t.xml");
    EXPECT_EQ(p.seen, (std::vector<std::string>{"A1,-,-", "D1,D1,-", "-,-,-"}));
}

// Every case must throw a Failure whose message contains the given fragment; reading any of them
// without an error is itself a failure.
TEST(XmlStream, RefusalsNameWhatIsWrong) {
    struct : XmlHandler {
        void Start(const XmlName&, const XmlAttributes&) override {}
        void End(const XmlName&) override {}
        void Text(std::string_view) override {}
    } quiet;
    // A DOCTYPE is refused even though it declares its entity. The undefined entity and the
    // mismatched tag check the reported line, 1 and then 2. The fourth case puts 2 << 20 =
    // 2,097,152 bytes of text before a comment of about the same size. The last case nests 300
    // stray '<'.
    const std::pair<std::string, std::string> cases[] = {
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "DOCTYPE"},
        {"<a>&e;</a>", "第 1 行的 XML 有错"},
        {"<a>\n<b></a>", "第 2 行的 XML 有错"},
        {std::string(300, ' ') + "<a>" + std::string(2 << 20, 'x') + "<!--" +
             std::string(2 << 20, '-') + "x-->",
         "超过 1 MB 的标记或注释"},
        {"<a>" + std::string(300, '<') + "</a>", "XML 有错"},
    };
    for (const auto& [xml, message] : cases) {
        try {
            ParseXml(xml, quiet, "t.xml");
            ADD_FAILURE() << xml.substr(0, 40) << " was read";
        } catch (const Failure& f) {
            // The match is on a substring, so the line number or limit is checked without pinning
            // the whole message.
            EXPECT_NE(f.error.message.find(message), std::string::npos)
                << xml.substr(0, 40) << ": " << f.error.message;
        }
    }
}

// Accepted forms are leading zeros, surrounding blanks, an explicit sign, a leading dot and an
// exponent. Rejected forms are an empty string, a comma as the decimal mark, trailing letters,
// non-numeric text, and a blank between the sign and the digits. The 17-digit case is compared
// with a double literal of the same digits, so both sides round alike.
TEST(ParseNumber, WholeNumbersAndTheGeneralForm) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"0", 0.0},
        {"007", 7.0},
        {" 95\t", 95.0},
        {"+3", 3.0},
        {"-5", -5.0},
        {"12.5", 12.5},
        {"1e3", 1000.0},
        {"999999999999999", 999999999999999.0},
        {"12345678901234567", 12345678901234567.0},
        {".5", 0.5},
        {"", std::nullopt},
        {"1,5", std::nullopt},
        {"12a", std::nullopt},
        {"缺考", std::nullopt},
        {"- 5", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseNumber(text), value) << text;
}

}  // namespace
}  // namespace files
