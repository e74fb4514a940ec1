/*
 * Parses XML in place and walks the resulting tree by path. Parse copies the text into mText and
 * rapidxml cuts it up there, so the nodes in mDoc and the strings handed out point into that
 * buffer and a new Parse invalidates them. FindElement descends one path part at a time, and
 * GetValue uses it for everything before the last part. Both depend on mParsed, so lookups before
 * or after a failed parse give nullptr.
 */
#include "COnvifXml.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "debugtrace.h"

namespace {

using Node = rapidxml::xml_node<char>;

// A node's name without its namespace prefix (up to the first ':').
std::string_view LocalName(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Serves elements and attributes alike. Nameless nodes are refused first, so an empty path part
// matches nothing.
template <class N>
bool NameIs(const N* node, std::string_view wanted) {
  if (node->name_size() == 0) return false;
  return LocalName(std::string_view(node->name(), node->name_size())) == wanted;
}

// "ProbeMatch[1]" -> name "ProbeMatch", index 1. No index means 0.
void SplitIndex(std::string_view part, std::string_view* name, unsigned long* index) {
  const size_t bracket = part.find('[');
  *name = part.substr(0, bracket);
  *index = 0;
  if (bracket == std::string_view::npos) return;
  // strtoul stops at the closing bracket: "1]" gives 1.
  const std::string digits(part.substr(bracket + 1));
  *index = strtoul(digits.c_str(), nullptr, 10);
}

Node* NthChild(Node* parent, std::string_view name, unsigned long index) {
  unsigned long seen = 0;
  for (Node* c = parent->first_node(); c; c = c->next_sibling()) {
    // Only elements of the wanted name are counted, so index 1 is the second ProbeMatch even when
    // other elements stand between the two.
    if (c->type() != rapidxml::node_element || !NameIs(c, name)) continue;
    if (seen++ == index) return c;
  }
  return nullptr;
}

}  // namespace

COnvifXml::COnvifXml() = default;
COnvifXml::~COnvifXml() = default;

bool COnvifXml::Parse(const char* text) {
  mParsed = false;
  // The old tree is dropped before mText is refilled, because its nodes point into that buffer.
  mDoc = std::make_unique<rapidxml::xml_document<char>>();
  if (!text) return false;
  if (static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    text += 3;
  // The terminator is copied too: rapidxml needs it to find the end of the text.
  mText.assign(text, text + strlen(text) + 1);
  // The parser reports a syntax error by throwing; it is caught here so the
  // failure stays a value and the parse always ends.
  try {
    mDoc->parse<0>(mText.data());
    mParsed = true;
  } catch (const rapidxml::parse_error& e) {
    CDT_TRACE(3)("parse_error_handler(what=[%s],where=[%s]", e.what(), e.where<char>());
    mDoc->clear();
  } catch (const std::bad_alloc&) {
    CDT_TRACE(3)("parse_error_handler(what=[%s],where=[%s]", "out of memory", "");
    mDoc->clear();
  }
  return mParsed;
}

rapidxml::xml_node<char>* COnvifXml::FindElement(const char* path) const {
  if (!mParsed || !path || !*path) return nullptr;
  // The root's own name is never compared; the first path part is looked up among its children.
  Node* current = mDoc->first_node();
  while (current && current->type() != rapidxml::node_element) current = current->next_sibling();
  std::string_view rest(path);
  while (current) {
    const size_t dot = rest.find('.');
    std::string_view name;
    unsigned long index = 0;
    SplitIndex(rest.substr(0, dot), &name, &index);
    current = NthChild(current, name, index);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return current;
}

const char* COnvifXml::GetValue(const char* path) const {
  if (!path) return nullptr;
  const std::string_view p(path);
  const size_t dot = p.rfind('.');
  // A path without a dot names no parent, so it has no value.
  if (dot == std::string_view::npos) return nullptr;
  const std::string parentPath(p.substr(0, dot));
  const std::string_view last = p.substr(dot + 1);
  Node* parent = FindElement(parentPath.c_str());
  if (!parent) return nullptr;
  // Attributes win over child elements of the same name. The last part is compared as it stands,
  // so an index there is not understood.
  for (auto* a = parent->first_attribute(); a; a = a->next_attribute())
    if (NameIs(a, last)) return a->value();
  for (Node* c = parent->first_node(); c; c = c->next_sibling()) {
    if (c->type() != rapidxml::node_element || !NameIs(c, last)) continue;
    for (Node* t = c->first_node(); t; t = t->next_sibling())
      if (t->type() == rapidxml::node_data || t->type() == rapidxml::node_cdata) return t->value();
    // The element exists but holds no text: an empty string, unlike the nullptr for a missing one.
    return "";
  }
  return nullptr;
}
