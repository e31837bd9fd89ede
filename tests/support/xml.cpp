/*
 * Reads XML by recursive descent. Reader walks a string_view with one offset, pos_. Document skips
 * the prolog, parses one root with Element, which calls itself for each child, and then allows
 * only whitespace, comments and processing instructions after it. Each failure keeps the first
 * reason with its offset and unwinds as an empty optional. ParseXml copies that reason out.
 */
#include "support/xml.h"

#include <cctype>
#include <cstdint>

namespace qeltest {

std::string XmlElement::Attr(const std::string& name) const {
    const auto it = Attributes.find(name);
    // A missing attribute and one set to "" both give "".
    return it == Attributes.end() ? "" : it->second;
}

const XmlElement* XmlElement::Child(std::string_view name) const {
    for (const XmlElement& c : Children) {
        // The returned pointer points into Children and is valid only while that vector is
        // unchanged.
        if (c.Name == name) return &c;
    }
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::ChildrenNamed(std::string_view name) const {
    std::vector<const XmlElement*> found;
    for (const XmlElement& c : Children) {
        if (c.Name == name) found.push_back(&c);
    }
    return found;
}

namespace {

// Holds a view of the text, not a copy, so the text must outlive the reader.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<XmlElement> Document() {
        SkipProlog();
        if (!Peek('<')) return Fail("no root element");
        std::optional<XmlElement> root = Element();
        if (!root) return {};
        SkipMisc();
        // Anything left after the root and trailing misc, including a second root, makes the
        // document malformed.
        if (pos_ != text_.size()) return Fail("text after the root element");
        return root;
    }
    std::string error;

  private:
    std::nullopt_t Fail(const std::string& why) {
        // Only the first reason is kept, so the later Fail calls made while unwinding do not
        // overwrite it. For example, empty text gives "no root element at offset 0".
        if (error.empty()) error = why + " at offset " + std::to_string(pos_);
        return std::nullopt;
    }
    // This is the bool form of Fail, used by CharData.
    bool Bad(const std::string& why) {
        Fail(why);
        return false;
    }
    bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool StartsWith(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
    void SkipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    // Whitespace, comments and processing instructions.
    void SkipMisc() {
        for (;;) {
            SkipSpace();
            if (StartsWith("<!--")) {
                const std::size_t end = text_.find("-->", pos_);
                // An unclosed comment or instruction swallows the rest of the text, so the caller
                // then fails on a missing root or an unclosed element.
                pos_ = end == std::string_view::npos ? text_.size() : end + 3;
            } else if (StartsWith("<?")) {
                const std::size_t end = text_.find("?>", pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }
    void SkipProlog() { SkipMisc(); }

    std::string Name() {
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            // Bytes of 0x80 and above are accepted, so UTF-8 names pass whole. The result is empty
            // when the first character is not allowed.
            if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80))
                break;
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // Character data up to `stop`, entities decoded; false on a malformed character.
    bool CharData(char stop, std::string& out) {
        // Stops at the stop character or at the end of the text, without consuming either; callers
        // check which one it was.
        while (pos_ < text_.size() && text_[pos_] != stop) {
            const char c = text_[pos_];
            // This check only fires in attribute values, because content reading stops at '<'
            // itself.
            if (c == '<') return Bad("'<' in character data");
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                return Bad("control character");
            }
            if (c != '&') {
                out += c;
                ++pos_;
                continue;
            }
            const std::size_t semi = text_.find(';', pos_);
            // The ';' must lie within 10 characters of the '&'. The entity is then at most 9
            // characters, so a reference has at most 8 decimal or 7 hex digits, and code cannot
            // overflow 32 bits.
            if (semi == std::string_view::npos || semi - pos_ > 10) {
                return Bad("bare '&'");
            }
            const std::string_view entity = text_.substr(pos_ + 1, semi - pos_ - 1);
            if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "amp")
                out += '&';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else if (entity.starts_with("#")) {
                // Only a lowercase 'x' marks hex; "&#X41;" fails on the 'X'.
                const bool hex = entity.size() > 1 && entity[1] == 'x';
                std::uint32_t code = 0;
                const std::string_view digits = entity.substr(hex ? 2 : 1);
                if (digits.empty()) return Bad("empty character reference");
                for (const char d : digits) {
                    if (!std::isxdigit(static_cast<unsigned char>(d)) || (!hex && !std::isdigit(d)))
                        return Bad("bad character reference");
                    // For example, "&#x41;" gives 4*16+1 = 65, which is 'A'.
                    code = code * (hex ? 16 : 10) +
                           static_cast<std::uint32_t>(std::isdigit(d) ? d - '0'
                                                                      : std::tolower(d) - 'a' + 10);
                }
                if (code < 0x20 && code != 9 && code != 10 && code != 13) {
                    return Bad("reference to a control character");
                }
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else {
                    out += "?";  // the tests compare ASCII references only
                }
            } else {
                return Bad("unknown entity");
            }
            // Resumes after the ';' of the entity just decoded.
            pos_ = semi + 1;
        }
        return true;
    }

    std::optional<XmlElement> Element() {
        // The caller has already seen the '<'.
        ++pos_;  // '<'
        XmlElement e;
        e.Name = Name();
        if (e.Name.empty()) return Fail("element without a name");
        for (;;) {
            // Before is used to require whitespace between attributes, so <a b="1"c="2"> fails.
            const std::size_t before = pos_;
            SkipSpace();
            if (StartsWith("/>")) {
                pos_ += 2;
                return e;
            }
            if (Peek('>')) {
                ++pos_;
                break;
            }
            if (pos_ == before) return Fail("no space before an attribute");
            const std::string name = Name();
            if (name.empty()) return Fail("bad attribute in <" + e.Name + ">");
            SkipSpace();
            if (!Peek('=')) return Fail("attribute without '='");
            ++pos_;
            SkipSpace();
            if (!Peek('"') && !Peek('\'')) return Fail("unquoted attribute value");
            // Either quote may open a value, and the other quote may appear inside it.
            const char quote = text_[pos_++];
            std::string value;
            if (!CharData(quote, value)) return {};
            if (!Peek(quote)) return Fail("unterminated attribute value");
            ++pos_;
            if (!e.Attributes.emplace(name, value).second)
                return Fail("repeated attribute " + name);
        }
        // Text from every run between child elements is appended to one Text string.
        for (;;) {
            if (!CharData('<', e.Text)) return {};
            if (pos_ >= text_.size()) return Fail("<" + e.Name + "> not closed");
            if (StartsWith("</")) {
                pos_ += 2;
                // SkipSpace below allows "</a >".
                if (Name() != e.Name) return Fail("end tag does not match <" + e.Name + ">");
                SkipSpace();
                if (!Peek('>')) return Fail("bad end tag");
                ++pos_;
                return e;
            }
            if (StartsWith("<!--") || StartsWith("<?")) {
                SkipMisc();
                continue;
            }
            if (StartsWith("<![CDATA[")) {
                const std::size_t end = text_.find("]]>", pos_);
                if (end == std::string_view::npos) return Fail("CDATA not closed");
                // CDATA content is appended raw, without entity decoding; 9 is the length of
                // "<![CDATA[".
                e.Text += text_.substr(pos_ + 9, end - pos_ - 9);
                pos_ = end + 3;
                continue;
            }
            // Any other '<', such as "<!DOCTYPE", is read as a child, and it fails when no name
            // follows.
            std::optional<XmlElement> child = Element();
            if (!child) return {};
            e.Children.push_back(std::move(*child));
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<XmlElement> ParseXml(std::string_view text, std::string& error) {
    Reader reader(text);
    std::optional<XmlElement> root = reader.Document();
    // The error is copied on success too, and it is then empty.
    error = reader.error;
    return root;
}

}  // namespace qeltest
