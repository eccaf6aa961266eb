// XML, an entry of a zip archive or a whole file, through libxml2's SAX2 push
// parser (see internal.h). It reports names with their namespaces resolved
// and attribute values in place, without copying them; on the sheet XML of a
// large workbook it takes two thirds of the time expat takes. A handler's
// Failure is caught here, before it would cross the parser, and thrown again
// once the parser has returned.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <new>

#include "platform/files/internal.h"

namespace files {

namespace {

XmlText Text(const xmlChar* text) {
    return XmlText(text ? reinterpret_cast<const char*>(text) : "");
}

}  // namespace

XmlAttributes::Attribute XmlAttributes::operator[](int i) const {
    const unsigned char* const* a = raw_ + 5 * i;  // local name, prefix, namespace, value, end
    return {{Text(a[0]), Text(a[2])},
            std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]))};
}

std::optional<std::string_view> XmlAttributes::Get(std::string_view local,
                                                   std::string_view ns) const {
    for (int i = 0; i < count_; ++i) {
        const Attribute a = (*this)[i];
        if (a.name.local == local && (ns.empty() || a.name.ns == ns)) return a.value;
    }
    return std::nullopt;
}

namespace {

struct Parse {
    xmlParserCtxtPtr context = nullptr;
    XmlHandler& handler;
    const std::string& file;
    int depth = 0;
    std::optional<Failure> failure;

    template <class F>
    void Guard(F&& f) {
        if (!failure && HoldFailure(failure, file, f)) xmlStopParser(context);
    }

    static void OnStart(void* data, const xmlChar* local, const xmlChar*, const xmlChar* ns, int,
                        const xmlChar**, int count, int, const xmlChar** attributes) {
        auto* p = static_cast<Parse*>(data);
        p->Guard([&] {
            if (++p->depth > kMaxXmlDepth) Damaged(p->file, "XML 嵌套过深");
            p->handler.Start({Text(local), Text(ns)}, XmlAttributes(attributes, count));
        });
    }
    static void OnEnd(void* data, const xmlChar* local, const xmlChar*, const xmlChar* ns) {
        auto* p = static_cast<Parse*>(data);
        p->Guard([&] {
            --p->depth;
            p->handler.End({Text(local), Text(ns)});
        });
    }
    static void OnText(void* data, const xmlChar* text, int length) {
        auto* p = static_cast<Parse*>(data);
        p->Guard([&] {
            p->handler.Text(
                std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
        });
    }
    // No document type, hence no entity of the file's own: nothing to expand.
    static void OnDoctype(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
        auto* p = static_cast<Parse*>(data);
        p->Guard(
            [&] { Damaged(p->file, "含有文档类型声明（DOCTYPE），不是电子表格程序保存的文件"); });
    }
    // Errors are told by the context once the parser returns, not printed.
    static void OnError(void*, xmlErrorPtr) {}
};

// Parses the XML that `pieces` hands on piece by piece; `name` names it in
// messages.
void ParsePieces(const std::function<void(const std::function<void(std::string_view)>&)>& pieces,
                 const std::string& name, XmlHandler& handler, const std::string& file) {
    xmlInitParser();
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = Parse::OnStart;
    sax.endElementNs = Parse::OnEnd;
    sax.characters = Parse::OnText;
    sax.ignorableWhitespace = Parse::OnText;
    sax.cdataBlock = Parse::OnText;
    sax.internalSubset = Parse::OnDoctype;
    sax.externalSubset = Parse::OnDoctype;
    sax.serror = Parse::OnError;

    Parse parse{nullptr, handler, file, 0, std::nullopt};
    parse.context = xmlCreatePushParserCtxt(&sax, &parse, nullptr, 0, nullptr);
    if (!parse.context) throw std::bad_alloc();
    struct Freer {
        xmlParserCtxtPtr c;
        ~Freer() { xmlFreeParserCtxt(c); }
    } freer{parse.context};
    // Without XML_PARSE_NOENT an attribute's "&amp;" comes as "&#38;", left
    // for a tree builder to read again. With it only XML's own five entities
    // and character references are replaced: a document type, the only place
    // other entities could be declared, stops the parse as it begins.
    xmlCtxtUseOptions(parse.context,
                      XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);

    auto line = [&] {
        const xmlError* error = xmlCtxtGetLastError(parse.context);
        return error && error->line > 0 ? error->line : xmlSAX2GetLineNumber(parse.context);
    };
    auto feed = [&](std::string_view data, bool last) {
        xmlParseChunk(parse.context, data.data(), static_cast<int>(data.size()), last);
        if (parse.failure) throw *parse.failure;
        if (parse.context->wellFormed) return;
        Damaged(file, (name.empty() ? "" : "“" + name + "”") + "第 " + std::to_string(line()) +
                          " 行的 XML 有错");
    };
    // The parser waits for the end of an unfinished token (a tag with its
    // attributes, a comment) and looks for it again from the token's start at
    // every piece, so a long one fed piece by piece costs its length squared.
    // The pieces are held back while a token is pending until they are as
    // long as it is, so each byte is looked at about twice; and no token may
    // exceed kMaxXmlToken.
    std::string held;
    size_t feedFrom = 0;  // bytes that make the next feed
    pieces([&](std::string_view piece) {
        if (held.empty() && piece.size() >= feedFrom) {
            feed(piece, false);
        } else {
            held.append(piece);
            if (held.size() < feedFrom) return;
            feed(held, false);
            held.clear();
        }
        const xmlParserInputPtr input = parse.context->input;
        const size_t pending = input && input->end > input->cur
                                   ? static_cast<size_t>(input->end - input->cur)
                                   : 0;
        if (pending > kMaxXmlToken)
            Hostile(file, (name.empty() ? "的" : "中“" + name + "”的") + "第 " +
                              std::to_string(line()) + " 行有一段超过 1 MB 的标记或注释");
        feedFrom = pending;
    });
    feed(held, true);
}

}  // namespace

void ParseXml(ZipArchive& zip, const std::string& name, XmlHandler& handler,
              const std::string& file) {
    ParsePieces([&](const auto& sink) { zip.Read(name, sink); }, name, handler, file);
}

void ParseXml(std::string_view xml, XmlHandler& handler, const std::string& file) {
    // In pieces as a zip entry comes, so that the same limits on tokens hold.
    constexpr size_t kPiece = size_t{64} << 10;
    ParsePieces(
        [&](const auto& sink) {
            for (size_t at = 0; at < xml.size(); at += kPiece) sink(xml.substr(at, kPiece));
        },
        "", handler, file);
}

}  // namespace files
