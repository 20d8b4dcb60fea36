// cm_xml.h -- the XML document layer of the provider framework, over a
// Xerces-C DOM.
//
// CM_XmlParser reads a document held in memory: namespaces on, never
// validated, nothing outside the text ever read (every external DTD subset
// and external entity resolves to an empty text; no other resolution is
// tried) and at most one entity expansion. CM_XmlElem and CM_XmlAttr read
// what it parsed; CM_XmlDoc builds a document and serialises it (XML
// declaration, UTF-8, no indentation). Elements and attributes are named by
// CM_XmlTag: a namespace (prefix and URI) and a local name.
//
// Statuses: 0; 20001 a failure, with a catalog "cm_ov" message in the
// wrapper's error text; 20003 an optional item not found (no text). Text
// crosses into and out of the DOM in the local code page (the process's
// locale, through ICU); a character it cannot hold fails the conversion.
// Wrappers taken from a parser or document are valid while it lives.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <string>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class DOMAttr;
class DOMDocument;
class DOMElement;
class DOMImplementation;
class DOMLSSerializer;
class DOMNamedNodeMap;
class DOMNodeList;
class XercesDOMParser;
class HandlerBase;
XERCES_CPP_NAMESPACE_END

class CM_XmlNamespace {
 public:
  CM_XmlNamespace() = default;
  CM_XmlNamespace(const std::string& prefix, const std::string& uri)
      : m_prefix(prefix), m_uri(uri) {}
  bool empty() const { return m_prefix.empty() && m_uri.empty(); }
  std::string prefix() const { return m_prefix; }
  std::string uri() const { return m_uri; }
  bool operator==(const CM_XmlNamespace& o) const {
    return this == &o || (m_prefix == o.m_prefix && m_uri == o.m_uri);
  }
  bool operator!=(const CM_XmlNamespace& o) const { return !(*this == o); }

 private:
  std::string m_prefix;  // e.g. "rdf"
  std::string m_uri;     // the namespace name
};

class CM_XmlTag {
 public:
  CM_XmlTag() = default;
  CM_XmlTag(const CM_XmlNamespace& ns, const std::string& local_name)
      : m_ns(ns), m_local(local_name) {}
  bool empty() const { return m_local.empty() && m_ns.empty(); }
  std::string uri() const { return m_ns.uri(); }
  std::string prefix() const { return m_ns.prefix(); }
  std::string local_name() const { return m_local; }
  // "prefix:local", or the local name alone without a prefix.
  std::string qualified_name() const;
  // Namespace URI and local name; the prefix does not count.
  bool operator==(const CM_XmlTag& o) const { return uri() == o.uri() && m_local == o.m_local; }
  bool operator!=(const CM_XmlTag& o) const { return !(*this == o); }

 private:
  CM_XmlNamespace m_ns;
  std::string m_local;
};

class CM_XmlAttr {
 public:
  CM_XmlAttr() = default;
  explicit CM_XmlAttr(XERCES_CPP_NAMESPACE::DOMAttr* attr) : m_attr(attr) {}
  bool IsNil() const { return m_attr == nullptr; }
  int Tag(CM_XmlTag& out);
  int Value(std::string& out);
  const std::string& GetErrorMessage() const { return m_error; }

 private:
  std::string m_error;
  XERCES_CPP_NAMESPACE::DOMAttr* m_attr = nullptr;  // borrowed from the DOM, or null
};

class CM_XmlElem {
 public:
  CM_XmlElem() = default;
  explicit CM_XmlElem(XERCES_CPP_NAMESPACE::DOMElement* elem) : m_parser_elem_node(elem) {}
  // Copies share the DOM element; the attribute cursor starts afresh.
  CM_XmlElem(const CM_XmlElem& o) : m_parser_elem_node(o.m_parser_elem_node) {}
  CM_XmlElem& operator=(const CM_XmlElem& o);

  bool IsNil() const { return m_parser_elem_node == nullptr; }
  XERCES_CPP_NAMESPACE::DOMElement* node() const { return m_parser_elem_node; }

  int Tag(CM_XmlTag& out);
  // The first child's text when it is text or CDATA, else "".
  int Data(std::string& out);
  int OptFirstChild(CM_XmlElem& out);
  int OptNextSibling(CM_XmlElem& out);
  int FirstChild(CM_XmlElem& out);
  int NextSibling(CM_XmlElem& out);
  // First child element with the tag's namespace URI and local name.
  int OptChild(const CM_XmlTag& tag, CM_XmlElem& out);
  int Child(const CM_XmlTag& tag, CM_XmlElem& out);
  // Attributes from the last to the first, namespace declarations skipped.
  int OptNextAttr(CM_XmlAttr& out);
  int NextAttr(CM_XmlAttr& out);
  // Value of the attribute of that qualified name, "" when absent.
  int find_attribute(const std::string& qualified_name, std::string& out);
  // Keeps every descendant element of that qualified name, in order.
  int elements_by_tag_name(const std::string& qualified_name);
  int get_element_list(std::vector<CM_XmlElem>& out);
  int get_element_from_nodelist(const CM_XmlTag& attr, const std::string& id, CM_XmlElem& out);
  int get_body_from_nodelist(const CM_XmlTag& child, const CM_XmlTag& attr, const std::string& id,
                             std::string& out);
  const std::string& GetErrorMessage() const { return m_error; }

 private:
  std::string m_error;
  XERCES_CPP_NAMESPACE::DOMElement* m_parser_elem_node = nullptr;  // borrowed, may be null
  long m_attr_cursor = -1;                                         // next attribute index
  XERCES_CPP_NAMESPACE::DOMNamedNodeMap* m_attrs = nullptr;  // fetched by the first OptNextAttr
  XERCES_CPP_NAMESPACE::DOMNodeList* m_nodes = nullptr;      // last elements_by_tag_name
};

class CM_XmlParser {
 public:
  explicit CM_XmlParser(const std::string& text);
  ~CM_XmlParser();
  CM_XmlParser(const CM_XmlParser&) = delete;
  CM_XmlParser& operator=(const CM_XmlParser&) = delete;

  int Parse();
  // Parses on first use (again after a failure) and wraps the root.
  int GetRoot(CM_XmlElem& out);
  const std::string& GetErrorMessage() const { return m_error; }

 private:
  std::string m_error;
  std::string m_input;  // the document's bytes
  bool m_parsed = false;
  std::unique_ptr<XERCES_CPP_NAMESPACE::XercesDOMParser> m_parser;
  std::unique_ptr<XERCES_CPP_NAMESPACE::HandlerBase> m_handler;
};

class CM_XmlDoc {
 public:
  CM_XmlDoc();
  ~CM_XmlDoc();
  CM_XmlDoc(const CM_XmlDoc&) = delete;
  CM_XmlDoc& operator=(const CM_XmlDoc&) = delete;

  int CreateRootElem(const CM_XmlTag& root);
  // Declares "xmlns:<prefix>" on the root.
  int SetNamespace(const CM_XmlNamespace& ns);
  int PushElem(const CM_XmlTag& tag);
  int SetBody(const std::string& text);
  int AddAttr(const CM_XmlTag& tag, const std::string& value);
  int PopElem();
  int AddElem(const CM_XmlTag& tag, const std::string& text);
  int getCurrElem(CM_XmlElem& out);
  int setCurrElem(const CM_XmlElem& elem);
  // The whole document as UTF-8 text.
  int Str(std::string& out);
  const std::string& GetErrorMessage() const { return m_error; }

 private:
  std::string m_error;
  XERCES_CPP_NAMESPACE::DOMDocument* m_doc = nullptr;  // owned
  XERCES_CPP_NAMESPACE::DOMElement* m_curr = nullptr;  // borrowed from m_doc
  XERCES_CPP_NAMESPACE::DOMImplementation* m_impl = nullptr;
  XERCES_CPP_NAMESPACE::DOMLSSerializer* m_serializer = nullptr;  // owned
};

// ---- text conversion between the local code page and the DOM ----

// 0, or 20001 when a character cannot be converted (empty in: empty out).
int cm_to_xmlch(const std::string& native, std::u16string& out);
int cm_from_xmlch(const char16_t* text, std::string& out);
std::string cm_xmlch_to_string(const char16_t* text);

// ---- namespaces and tags of the vocabulary ----

const CM_XmlNamespace& cm_ns_atom();
const CM_XmlNamespace& cm_ns_oslc();
const CM_XmlNamespace& cm_ns_oslc_cm();
const CM_XmlNamespace& cm_ns_oslc_cm_v1();
const CM_XmlNamespace& cm_ns_cmapi();
const CM_XmlNamespace& cm_ns_ov();
const CM_XmlNamespace& cm_ns_dcterms();
const CM_XmlNamespace& cm_ns_rdf();
const CM_XmlNamespace& cm_ns_rdfs();
// The namespace of namespace declarations ("xmlns" attributes).
extern const char* const CM_XMLNS_URI;

const CM_XmlTag& cm_tag_oslc_cm_ChangeRequest();
const CM_XmlTag& cm_tag_oslc_cm_label();
const CM_XmlTag& cm_tag_oslc_cm_status();
const CM_XmlTag& cm_tag_oslc_cm_message();
const CM_XmlTag& cm_tag_atom_content();
const CM_XmlTag& cm_tag_atom_entry();
const CM_XmlTag& cm_tag_atom_id();
const CM_XmlTag& cm_tag_oslc_shortTitle();
const CM_XmlTag& cm_tag_dcterms_type();
const CM_XmlTag& cm_tag_dcterms_title();
const CM_XmlTag& cm_tag_dcterms_identifier();
const CM_XmlTag& cm_tag_rdf_about();
const CM_XmlTag& cm_tag_rdf_ID();
const CM_XmlTag& cm_tag_rdf_nodeID();
const CM_XmlTag& cm_tag_rdf_resource();
const CM_XmlTag& cm_tag_rdf_Description();
const CM_XmlTag& cm_tag_rdf_Statement();
const CM_XmlTag& cm_tag_rdf_subject();
const CM_XmlTag& cm_tag_rdf_predicate();
const CM_XmlTag& cm_tag_rdf_object();
const CM_XmlTag& cm_tag_rdf_type();
const CM_XmlTag& cm_tag_rdfs_member();
