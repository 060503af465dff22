// Parses arbitrary text as an XML document; what parses is written and parsed
// again. The document read back must have the same elements, attributes,
// comments and text; text may differ only in white space, which the writer's
// indentation adds around each child of mixed content (and which joins a CDATA
// node before it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/exception.h"
#include "util/string_functions.h"
#include "util/xml_document.h"

namespace {

std::string WithoutWhiteSpace(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (stx::trim(std::string(1, c)).size() == 1)
            out += c;
    return out;
}

void AppendShape(const stx::xml::node& n, std::string& out)
{
    if (const auto* e = dynamic_cast<const stx::xml::element*>(&n)) {
        out += "<" + e->value;
        for (const auto& [name, value] : e->attributes)
            out += " " + name + "=" + value;
        out += ">";
        std::string text;
        for (const auto& child : e->children) {
            if (dynamic_cast<const stx::xml::text*>(child.get())) {
                text += child->value; // text after a text or CDATA node joins it on reading
                continue;
            }
            out += "[" + WithoutWhiteSpace(text) + "]";
            text.clear();
            AppendShape(*child, out);
        }
        out += "[" + WithoutWhiteSpace(text) + "]</>";
    } else {
        out += "{" + n.value + "}";
    }
}

std::string Shape(const stx::xml::document& d)
{
    std::string out = d.version + "|" + d.encoding + "|";
    for (const auto& n : d.nodes)
        AppendShape(*n, out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string written;
    std::string shape;
    try {
        const stx::xml::document first("fuzz.xml", std::string(reinterpret_cast<const char*>(data), size));
        written = first.write();
        shape = Shape(first);
    } catch (const stx::parsing_exception&) {
        return 0;
    } catch (const stx::cast_exception&) {
        return 0;
    }
    try {
        const stx::xml::document second("written.xml", written);
        if (Shape(second) != shape) {
            std::fprintf(stderr, "a written document reads back differently:\n%s\n%s\n", shape.c_str(),
                         Shape(second).c_str());
            std::abort();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "a written document does not read back: %s\n", e.what());
        std::abort();
    }
    return 0;
}
