// Writing the tree: one tab per depth, every line ended by a single line feed.
#include "util/xml_document.h"

#include <algorithm>
#include <sstream>

namespace stx::xml {
namespace {

void indent(int depth, std::ostream& out)
{
    for (int i = 0; i < depth; ++i)
        out << '\t';
}

bool is_text(const std::shared_ptr<node>& n)
{
    return dynamic_cast<const text*>(n.get()) != nullptr;
}

// "&", the double quote and "<" as references; every other byte unchanged.
std::string escape(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Attribute values are single-line when read, so a line feed inside one is
// written as a reference and reads back as the same byte.
std::string escape_attribute(const std::string& raw)
{
    std::string out = escape(raw);
    for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at))
        out.replace(at, 1, "&#10;");
    return out;
}

} // namespace

void element::write(int depth, std::ostream& out) const
{
    indent(depth, out);
    out << '<' << value;
    for (const auto& [name, attribute] : attributes)
        out << ' ' << name << "=\"" << escape_attribute(attribute) << '"';
    if (children.empty()) {
        out << "/>\n";
    } else if (children.size() == 1 && is_text(children.front())) {
        // A lone CDATA child is written as plain escaped text here.
        out << '>' << escape(children.front()->value) << "</" << value << ">\n";
    } else {
        out << ">\n";
        for (const auto& child : children)
            child->write(depth + 1, out);
        indent(depth, out);
        out << "</" << value << ">\n";
    }
}

void text::write(int depth, std::ostream& out) const
{
    indent(depth, out);
    out << escape(value) << '\n';
}

// A "]]>" inside the value would end the section early: it is split across two
// sections there, so the value reads back whole.
void cdata::write(int depth, std::ostream& out) const
{
    indent(depth, out);
    out << "<![CDATA[";
    size_t start = 0;
    for (size_t end = value.find("]]>"); end != std::string::npos; end = value.find("]]>", start)) {
        out << value.substr(start, end + 2 - start) << "]]><![CDATA[";
        start = end + 2;
    }
    out << value.substr(start) << "]]>\n";
}

void comment::write(int depth, std::ostream& out) const
{
    indent(depth, out);
    out << "<!--" << value << "-->\n";
}

std::string document::write() const
{
    std::ostringstream out;
    if (!version.empty() || !encoding.empty()) {
        out << "<?xml";
        if (!version.empty())
            out << " version=\"" << version << '"';
        if (!encoding.empty())
            out << " encoding=\"" << encoding << '"';
        out << " ?>\n";
    }
    const bool root_listed =
        std::find(nodes.begin(), nodes.end(), std::static_pointer_cast<node>(root)) != nodes.end();
    if (root && !root_listed)
        root->write(0, out);
    for (const auto& n : nodes)
        n->write(0, out);
    return out.str();
}

} // namespace stx::xml
