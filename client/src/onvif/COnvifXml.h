#pragma once
// Reads one XML text and answers lookups by a dotted path of element names
// ("Body.ProbeMatches.ProbeMatch[1].XAddrs"), namespace prefixes ignored. The
// path starts below the root element. Returned texts point into the reader's
// own copy and live as long as the reader. One reader per reply; one thread.
#include <memory>
#include <string>
#include <vector>

namespace rapidxml {
template <class Ch>
class xml_document;
template <class Ch>
class xml_node;
}  // namespace rapidxml

class COnvifXml {
 public:
  COnvifXml();
  virtual ~COnvifXml();
  COnvifXml(const COnvifXml&) = delete;
  COnvifXml& operator=(const COnvifXml&) = delete;

  // Copies and parses the text (a leading UTF-8 byte-order mark skipped).
  // False after a syntax error, which is traced once; every lookup then
  // answers none.
  bool Parse(const char* text);
  // The element the path names, or nullptr.
  rapidxml::xml_node<char>* FindElement(const char* path) const;
  // The value of the attribute, else of the child element, that the path's
  // last part names under the element the rest names; nullptr when none.
  const char* GetValue(const char* path) const;

 private:
  std::vector<char> mText;
  std::unique_ptr<rapidxml::xml_document<char>> mDoc;
  bool mParsed = false;
};
