// The XML tree: elements, texts, CDATA sections and comments held by shared
// pointers, and the document that parses a whole text into such a tree
// (xml_reader.cpp) and writes one back as tab-indented text (xml_writer.cpp).
//
// Nodes are made for their concrete class (std::make_shared<element>(...)) and
// are never deleted through a node pointer, so node has no virtual destructor.
// A document is used by one thread at a time.
#pragma once

#include "util/exception.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace stx::xml {

class node {
public:
    // Element name, or the content of a text, comment or CDATA node.
    std::string value;
    // 1-based position in the parsed text; 0 for nodes built in code.
    int line = 0;
    int column = 0;

    virtual void write(int depth, std::ostream& out) const = 0;

protected:
    node() = default;
    explicit node(std::string v) : value(std::move(v)) {}
    node(const node&) = default;
    node& operator=(const node&) = default;
    ~node() = default;
};

class element : public node {
public:
    explicit element(std::string name) : node(std::move(name)) {}

    std::map<std::string, std::string> attributes;
    std::vector<std::shared_ptr<node>> children;

    void write(int depth, std::ostream& out) const override;
};

class text : public node {
public:
    explicit text(std::string content) : node(std::move(content)) {}

    void write(int depth, std::ostream& out) const override;
};

class cdata : public text {
public:
    explicit cdata(std::string content) : text(std::move(content)) {}

    void write(int depth, std::ostream& out) const override;
};

class comment : public node {
public:
    explicit comment(std::string content) : node(std::move(content)) {}

    void write(int depth, std::ostream& out) const override;
};

class document {
public:
    document() = default;
    // Parses the text. Raises stx::parsing_exception for malformed input and
    // stx::cast_exception for a numeric reference that does not fit 32 bits.
    document(const std::string& source_name, std::string text);

    std::string version;
    std::string encoding;
    std::shared_ptr<element> root; // the first top-level element, or empty
    std::vector<std::shared_ptr<node>> nodes; // top-level comments and elements

    std::string write() const;
};

} // namespace stx::xml
