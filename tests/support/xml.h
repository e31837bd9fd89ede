// A small XML reader for checking the reports the programs write: elements, attributes,
// text and the five predefined entities and character references. Strict about what makes
// a document malformed (tags that do not match, unquoted or repeated attributes, a bare '&'
// or '<', control characters), so that a test that reads a file also checks that it is XML.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeltest {

struct XmlElement {
    std::string Name;
    std::map<std::string, std::string> Attributes;
    std::vector<XmlElement> Children;
    std::string Text;  // the character data directly inside, entities decoded

    // The attribute's value, "" when it is missing.
    std::string Attr(const std::string& name) const;
    bool Has(const std::string& name) const { return Attributes.count(name) != 0; }
    // The first child element of that name, or null.
    const XmlElement* Child(std::string_view name) const;
    std::vector<const XmlElement*> ChildrenNamed(std::string_view name) const;
};

// The document's root element, or nothing with error set to what is wrong and where.
std::optional<XmlElement> ParseXml(std::string_view text, std::string& error);

}  // namespace qeltest
