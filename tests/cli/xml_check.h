// A small well-formedness check for the XML the chart writer produces: tags, attributes, text and entities.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::test {

// "" when the text is one well-formed XML document (an optional declaration,
// one root element, balanced tags, quoted attributes without '<' or a bare
// '&', known or numeric entities); else what is wrong and where. No DTDs,
// comments or CDATA: the chart writes none.
inline std::string xmlProblem(std::string_view x) {
  // The one read position, shared with the lambdas below: at() reports it as it stands when
  // called, and entity() moves it past the ';'.
  std::size_t i = 0;
  // Names of the elements still open, innermost last; empty means outside the root.
  std::vector<std::string> open;
  bool rootSeen = false;
  const auto at = [&](const char* what) { return std::string(what) + " at offset " + std::to_string(i); };
  const auto isNameChar = [](char c) {
    // The cast matters: isalnum is undefined for a negative char, which bytes above 127 can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
  };
  const auto entity = [&]() -> bool {  // at '&'
    const std::size_t end = x.find(';', i);
    // The limit keeps a bare '&' from pairing with a ';' far off in the text.
    if (end == std::string_view::npos || end - i > 10) return false;
    const std::string_view name = x.substr(i + 1, end - i - 1);
    bool ok = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
    // "&#65;" passes; "&#;" has no digit and fails on its size.
    if (!ok && name.size() > 1 && name[0] == '#') {
      ok = true;
      for (char c : name.substr(1)) ok = ok && std::isdigit(static_cast<unsigned char>(c));
    }
    i = end + 1;
    return ok;
  };
  if (x.substr(0, 5) == "<?xml") {
    const std::size_t end = x.find("?>");
    if (end == std::string_view::npos) return "unterminated declaration";
    i = end + 2;
  }
  while (i < x.size()) {
    if (x[i] != '<') {
      // Catches an '&' outside the root too, before it is tried as an entity.
      if (open.empty() && !std::isspace(static_cast<unsigned char>(x[i]))) return at("text outside the root");
      if (x[i] != '&') {
        ++i;
      } else if (!entity()) {
        return at("bad entity");
      }
      continue;
    }
    ++i;
    const bool closing = i < x.size() && x[i] == '/';
    if (closing) ++i;
    const std::size_t nameStart = i;
    while (i < x.size() && isNameChar(x[i])) ++i;
    const std::string name(x.substr(nameStart, i - nameStart));
    // Also where comments, DTDs and a late "<?xml" end, as '!' and '?' are not name characters.
    if (name.empty()) return at("tag without a name");
    if (closing) {
      while (i < x.size() && std::isspace(static_cast<unsigned char>(x[i]))) ++i;
      if (i >= x.size() || x[i] != '>') return at("bad end tag");
      ++i;
      // Only the innermost element may close, so "<a><b></a>" fails at "</a>". The empty test has
      // to come first, as back() needs an element.
      if (open.empty() || open.back() != name) return at(("end tag </" + name + "> does not match").c_str());
      open.pop_back();
      continue;
    }
    // An empty stack after a root was seen means that root is closed, so "<a/><b/>" fails at b.
    if (open.empty() && rootSeen) return at("a second root element");
    rootSeen = true;
    std::vector<std::string> attributes;
    for (;;) {
      while (i < x.size() && std::isspace(static_cast<unsigned char>(x[i]))) ++i;
      if (i >= x.size()) return at("unterminated tag");
      if (x[i] == '>') {
        ++i;
        open.push_back(name);
        break;
      }
      // Nothing is pushed here, as such an element has no end tag to wait for.
      if (x.substr(i, 2) == "/>") {
        i += 2;
        break;
      }
      const std::size_t attrStart = i;
      while (i < x.size() && isNameChar(x[i])) ++i;
      const std::string attr(x.substr(attrStart, i - attrStart));
      if (attr.empty() || i >= x.size() || x[i] != '=') return at("bad attribute");
      for (const std::string& a : attributes)
        if (a == attr) return at(("attribute " + attr + " twice").c_str());
      attributes.push_back(attr);
      ++i;
      if (i >= x.size() || (x[i] != '"' && x[i] != '\'')) return at("unquoted attribute");
      // Only the same kind of quote ends the value, so "it's" may stand in double quotes.
      const char quote = x[i++];
      while (i < x.size() && x[i] != quote) {
        if (x[i] == '<') return at("'<' in an attribute");
        if (x[i] == '&') {
          if (!entity()) return at("bad entity in an attribute");
        } else {
          ++i;
        }
      }
      if (i >= x.size()) return at("unterminated attribute");
      ++i;
    }
  }
  if (!rootSeen) return "no root element";
  // Names the innermost open element: "<a><b>" reports b.
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  return "";
}

}  // namespace velmo::test
