// XML, an entry of a zip archive or a whole file, through expat (see
// internal.h). The handler's
// Failure is caught here, before it would cross the parser, and thrown again
// once the parser has returned.
#include <expat.h>

#include <cstring>
#include <new>

#include "platform/files/internal.h"

namespace files {

std::string_view LocalName(std::string_view name) {
    // "namespace|local" from a parser with namespaces, "prefix:local" from one
    // without; a local name holds neither.
    // A plain loop: find_last_of with a set calls memchr for every character,
    // and this runs for every element and attribute of a sheet.
    for (size_t i = name.size(); i > 0; --i)
        if (name[i - 1] == '|' || name[i - 1] == ':') return name.substr(i);
    return name;
}

const char* Attribute(const char** attributes, std::string_view local, std::string_view ns) {
    for (const char** a = attributes; a && a[0]; a += 2) {
        std::string_view name(a[0]);
        if (LocalName(name) != local || name.starts_with("xmlns")) continue;
        if (ns.empty()) return a[1];
        const size_t bar = name.rfind('|');
        if (bar != std::string_view::npos && name.substr(0, bar) == ns) return a[1];
    }
    return nullptr;
}

namespace {

struct Parse {
    XML_Parser parser;
    XmlHandler& handler;
    const std::string& file;
    int depth = 0;
    std::optional<Failure> failure;

    template <class F>
    void Guard(F&& f) {
        if (!failure && HoldFailure(failure, file, f)) XML_StopParser(parser, XML_FALSE);
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* p = static_cast<Parse*>(data);
        p->Guard([&] {
            if (++p->depth > kMaxXmlDepth) Damaged(p->file, "XML 嵌套过深");
            p->handler.Start(name, attributes);
        });
    }
    static void XMLCALL OnEnd(void* data, const XML_Char* name) {
        auto* p = static_cast<Parse*>(data);
        p->Guard([&] {
            --p->depth;
            p->handler.End(name);
        });
    }
    static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
        auto* p = static_cast<Parse*>(data);
        p->Guard([&] { p->handler.Text(std::string_view(text, static_cast<size_t>(length))); });
    }
    // No document type, hence no entity of the file's own: nothing to expand.
    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                  int) {
        auto* p = static_cast<Parse*>(data);
        p->Guard(
            [&] { Damaged(p->file, "含有文档类型声明（DOCTYPE），不是电子表格程序保存的文件"); });
    }
    static void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
        auto* p = static_cast<Parse*>(data);
        p->Guard([&] { Damaged(p->file, "含有实体声明，不是电子表格程序保存的文件"); });
    }
};

// Parses the XML that `pieces` hands on piece by piece; `name` names it in
// messages.
void ParsePieces(const std::function<void(const std::function<void(std::string_view)>&)>& pieces,
                 const std::string& name, XmlHandler& handler, const std::string& file,
                 bool namespaces) {
    XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
    if (!parser) throw std::bad_alloc();
    struct Freer {
        XML_Parser p;
        ~Freer() { XML_ParserFree(p); }
    } freer{parser};
    Parse parse{parser, handler, file, 0, std::nullopt};
    XML_SetUserData(parser, &parse);
    XML_SetElementHandler(parser, Parse::OnStart, Parse::OnEnd);
    XML_SetCharacterDataHandler(parser, Parse::OnText);
    XML_SetStartDoctypeDeclHandler(parser, Parse::OnDoctype);
    XML_SetEntityDeclHandler(parser, Parse::OnEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    auto feed = [&](const char* data, size_t size, bool last) {
        if (XML_Parse(parser, data, static_cast<int>(size), last) == XML_STATUS_OK) return;
        if (parse.failure) throw *parse.failure;
        Damaged(file, (name.empty() ? "" : "“" + name + "”") + "第 " +
                          std::to_string(XML_GetCurrentLineNumber(parser)) + " 行的 XML 有错");
    };
    // Expat scans an unfinished token (a comment, a tag with its attributes)
    // again from its start at every feed, so a long one fed piece by piece
    // costs its length squared. The pieces are held back while a token is
    // pending until they are as long as it is, so each byte is scanned about
    // twice; and no token may exceed kMaxXmlToken.
    std::string held;
    uint64_t fed = 0;
    size_t feedFrom = 0;  // held bytes that make the next feed
    pieces([&](std::string_view piece) {
        held.append(piece);
        if (held.size() < feedFrom) return;
        feed(held.data(), held.size(), false);
        fed += held.size();
        held.clear();
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        const uint64_t pending = at >= 0 && static_cast<uint64_t>(at) < fed ? fed - at : 0;
        if (pending > kMaxXmlToken)
            Hostile(file, (name.empty() ? "的" : "中“" + name + "”的") + "第 " +
                              std::to_string(XML_GetCurrentLineNumber(parser)) +
                              " 行有一段超过 1 MB 的标记或注释");
        feedFrom = static_cast<size_t>(pending);
    });
    feed(held.data(), held.size(), true);
}

}  // namespace

void ParseXml(ZipArchive& zip, const std::string& name, XmlHandler& handler,
              const std::string& file, bool namespaces) {
    ParsePieces([&](const auto& sink) { zip.Read(name, sink); }, name, handler, file, namespaces);
}

void ParseXml(std::string_view xml, XmlHandler& handler, const std::string& file, bool namespaces) {
    // In pieces as a zip entry comes, so that the same limits on tokens hold.
    constexpr size_t kPiece = size_t{64} << 10;
    ParsePieces(
        [&](const auto& sink) {
            for (size_t at = 0; at < xml.size(); at += kPiece) sink(xml.substr(at, kPiece));
        },
        "", handler, file, namespaces);
}

}  // namespace files
