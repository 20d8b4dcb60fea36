// cm_xml.cpp -- the XML document layer over Xerces-C.

#include "cmoslc/cm_xml.h"

#include "cmoslc/cm_ns_uris.h"

#include <unicode/ucnv.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstring>
#include <mutex>

#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"

XERCES_CPP_NAMESPACE_USE

namespace {

const char kSub[] = "CMOSLC";

// The XML platform is started once for the life of the process and kept:
// each parser and document still counts its own start and end, which are
// then cheap, so a plug-in parsing many answers never restarts Xerces.
// The platform's count is not safe across threads: parsers made and ended
// on several at once take turns on it.
std::mutex& cm__xml_platform_lock() {
  static auto* m = new std::mutex;
  return *m;
}

void cm__xml_platform_start() {
  std::lock_guard<std::mutex> hold(cm__xml_platform_lock());
  static bool started = false;
  if (!started) {
    XMLPlatformUtils::Initialize();
    started = true;
  }
  XMLPlatformUtils::Initialize();
}

void cm__xml_platform_end() {
  std::lock_guard<std::mutex> hold(cm__xml_platform_lock());
  XMLPlatformUtils::Terminate();
}

// Every external entity and external DTD subset reads as an empty text:
// nothing outside the document is ever opened or fetched.
class CM_XmlNoExternalEntities : public EntityResolver {
 public:
  ~CM_XmlNoExternalEntities() override = default;
  InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override {
    static const XMLByte kEmpty[1] = {0};
    return new MemBufInputSource(kEmpty, 0, "fakeId", false);
  }
};

CM_XmlNoExternalEntities& cm__resolver() {
  static auto* r = new CM_XmlNoExternalEntities;
  return *r;
}

// One entity expansion at most: a document cannot multiply itself.
SecurityManager& cm__security() {
  static auto* s = new SecurityManager;
  return *s;
}

// ICU converter of the local code page: kept for the process, no fallback
// mappings, and a character without a mapping stops the conversion.
UConverter* cm_icu_converter() {
  static UConverter* conv = [] {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(nullptr, &err);
    if (U_FAILURE(err)) return static_cast<UConverter*>(nullptr);
    ucnv_setFallback(c, false);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    return c;
  }();
  return conv;
}

// The text of a Xerces message for a catalog line.
std::string cm__msg(const XMLCh* text) {
  return cm_xmlch_to_string(text);
}

}  // namespace

// ---- conversion ----

int cm_to_xmlch(const std::string& native, std::u16string& out) {
  out.clear();
  if (native.empty()) return 0;
  UConverter* conv = cm_icu_converter();
  if (!conv) return CM_OSLC_FAILURE;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetToUnicode(conv);
  std::u16string buf(native.size() * 2 + 1, u'\0');
  int32_t n =
      ucnv_toUChars(conv, reinterpret_cast<UChar*>(buf.data()), static_cast<int32_t>(buf.size()),
                    native.data(), static_cast<int32_t>(native.size()), &err);
  if (U_FAILURE(err) || n <= 0) return CM_OSLC_FAILURE;
  buf.resize(static_cast<size_t>(n));
  out.swap(buf);
  return 0;
}

int cm_from_xmlch(const char16_t* text, std::string& out) {
  out.clear();
  if (!text || !*text) return 0;
  UConverter* conv = cm_icu_converter();
  if (!conv) return CM_OSLC_FAILURE;
  size_t len = std::char_traits<char16_t>::length(text);
  std::string buf(static_cast<size_t>(ucnv_getMaxCharSize(conv)) * (len + 10), '\0');
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetFromUnicode(conv);
  int32_t n =
      ucnv_fromUChars(conv, buf.data(), static_cast<int32_t>(buf.size()),
                      reinterpret_cast<const UChar*>(text), static_cast<int32_t>(len), &err);
  if (U_FAILURE(err)) return CM_OSLC_FAILURE;
  buf.resize(static_cast<size_t>(n));
  size_t nul = buf.find('\0');
  if (nul != std::string::npos) buf.resize(nul);
  out.swap(buf);
  return 0;
}

std::string cm_xmlch_to_string(const char16_t* text) {
  std::string out;
  (void)cm_from_xmlch(text, out);
  return out;
}

// ---- tags ----

std::string CM_XmlTag::qualified_name() const {
  std::string p = prefix();
  return p.empty() ? m_local : p + ":" + m_local;
}

// ---- attributes ----

namespace {
// The qualified name of an attribute or element node; a node made without
// namespaces has no local name, only its node name.
int tag_of_node(const DOMNode* node, CM_XmlTag& out) {
  std::string prefix, uri, local;
  int rc;
  if ((rc = cm_from_xmlch(node->getPrefix(), prefix)) != 0) return rc;
  if ((rc = cm_from_xmlch(node->getNamespaceURI(), uri)) != 0) return rc;
  const XMLCh* ln = node->getLocalName() ? node->getLocalName() : node->getNodeName();
  if ((rc = cm_from_xmlch(ln, local)) != 0) return rc;
  out = CM_XmlTag(CM_XmlNamespace(prefix, uri), local);
  return 0;
}
}  // namespace

int CM_XmlAttr::Tag(CM_XmlTag& out) {
  CM_Trace trace(kSub, "CM_XmlAttr", "Tag");
  if (!m_attr) {
    out = CM_XmlTag();
    return 0;
  }
  return tag_of_node(m_attr, out);
}

int CM_XmlAttr::Value(std::string& out) {
  CM_Trace trace(kSub, "CM_XmlAttr", "Value");
  if (!m_attr) {
    out.clear();
    return 0;
  }
  return cm_from_xmlch(m_attr->getValue(), out);
}

// ---- elements ----

CM_XmlElem& CM_XmlElem::operator=(const CM_XmlElem& o) {
  if (this != &o) {
    m_parser_elem_node = o.m_parser_elem_node;
    m_attr_cursor = -1;
    m_attrs = nullptr;
    m_nodes = nullptr;
  }
  return *this;
}

int CM_XmlElem::Tag(CM_XmlTag& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "Tag");
  if (!m_parser_elem_node) {
    out = CM_XmlTag();
    return 0;
  }
  return tag_of_node(m_parser_elem_node, out);
}

int CM_XmlElem::Data(std::string& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "Data");
  out.clear();
  if (!m_parser_elem_node) return 0;
  try {
    DOMNode* first = m_parser_elem_node->getFirstChild();
    if (!first) return 0;
    DOMNode::NodeType t = first->getNodeType();
    if (t != DOMNode::TEXT_NODE && t != DOMNode::CDATA_SECTION_NODE) return 0;
    return cm_from_xmlch(first->getNodeValue(), out);
  } catch (const DOMException& e) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_DOM_EXCEPTION, static_cast<int>(e.code),
                            cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  }
}

int CM_XmlElem::OptFirstChild(CM_XmlElem& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "OptFirstChild");
  if (!m_parser_elem_node) return CM_OSLC_NOT_FOUND;
  DOMElement* e = m_parser_elem_node->getFirstElementChild();
  if (!e) return CM_OSLC_NOT_FOUND;
  out = CM_XmlElem(e);
  return 0;
}

int CM_XmlElem::OptNextSibling(CM_XmlElem& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "OptNextSibling");
  if (!m_parser_elem_node) return CM_OSLC_NOT_FOUND;
  DOMElement* e = m_parser_elem_node->getNextElementSibling();
  if (!e) return CM_OSLC_NOT_FOUND;
  out = CM_XmlElem(e);
  return 0;
}

int CM_XmlElem::FirstChild(CM_XmlElem& out) {
  int rc = OptFirstChild(out);
  if (rc == CM_OSLC_NOT_FOUND) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_NO_FIRST_CHILD);
    return CM_OSLC_FAILURE;
  }
  return rc;
}

int CM_XmlElem::NextSibling(CM_XmlElem& out) {
  int rc = OptNextSibling(out);
  if (rc == CM_OSLC_NOT_FOUND) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_NO_SIBLING);
    return CM_OSLC_FAILURE;
  }
  return rc;
}

int CM_XmlElem::OptChild(const CM_XmlTag& tag, CM_XmlElem& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "OptChild");
  if (!m_parser_elem_node) {
    trace.writeTrace(5, "m_parser_elem_node is NULL!");
    return CM_OSLC_NOT_FOUND;
  }
  const std::string want_uri = tag.uri();
  const std::string want_local = tag.local_name();
  for (DOMNode* n = m_parser_elem_node->getFirstChild(); n; n = n->getNextSibling()) {
    trace.writeTrace(5, "Skip elements");
    if (n->getNodeType() != DOMNode::ELEMENT_NODE) {
      trace.writeTrace(5, "Not element");
      continue;
    }
    std::string uri, local;
    int rc = cm_from_xmlch(n->getNamespaceURI(), uri);
    if (rc != 0) {
      trace.writeTrace(5, "Error getting child_ns");
      return rc;
    }
    const XMLCh* ln = n->getLocalName() ? n->getLocalName() : n->getNodeName();
    if ((rc = cm_from_xmlch(ln, local)) != 0) return rc;
    if (local == want_local && uri == want_uri) {
      out = CM_XmlElem(static_cast<DOMElement*>(n));
      return 0;
    }
  }
  return CM_OSLC_NOT_FOUND;
}

int CM_XmlElem::Child(const CM_XmlTag& tag, CM_XmlElem& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "Child");
  int rc = OptChild(tag, out);
  if (rc == CM_OSLC_NOT_FOUND) {
    trace.writeTrace(5, "Did not find %s", tag.qualified_name().c_str());
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_NO_CHILD, tag.qualified_name().c_str());
    return CM_OSLC_FAILURE;
  }
  return rc;
}

int CM_XmlElem::OptNextAttr(CM_XmlAttr& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "OptNextAttr");
  if (!m_parser_elem_node || !m_parser_elem_node->hasAttributes()) return CM_OSLC_NOT_FOUND;
  if (!m_attrs) {
    m_attrs = m_parser_elem_node->getAttributes();
    m_attr_cursor = m_attrs ? static_cast<long>(m_attrs->getLength()) - 1 : -1;
  }
  while (m_attr_cursor >= 0) {
    DOMNode* a = m_attrs->item(static_cast<XMLSize_t>(m_attr_cursor));
    --m_attr_cursor;
    if (!a) continue;
    std::string uri;
    int rc = cm_from_xmlch(a->getNamespaceURI(), uri);
    if (rc != 0) return rc;
    if (uri == CM_XMLNS_URI) continue;
    out = CM_XmlAttr(static_cast<DOMAttr*>(a));
    return 0;
  }
  return CM_OSLC_NOT_FOUND;
}

int CM_XmlElem::NextAttr(CM_XmlAttr& out) {
  int rc = OptNextAttr(out);
  if (rc == CM_OSLC_NOT_FOUND) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_NO_ATTRIBUTE);
    return CM_OSLC_FAILURE;
  }
  return rc;
}

int CM_XmlElem::find_attribute(const std::string& qualified_name, std::string& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "find_attribute");
  trace.writeTrace(5, "Looking for attribute %s", qualified_name.c_str());
  out.clear();
  if (!m_parser_elem_node) return 0;
  std::u16string name;
  int rc = cm_to_xmlch(qualified_name, name);
  if (rc != 0) return rc;
  rc = cm_from_xmlch(m_parser_elem_node->getAttribute(name.c_str()), out);
  if (rc == 0) trace.writeTrace(5, "Attribute %s = %s", qualified_name.c_str(), out.c_str());
  return rc;
}

int CM_XmlElem::elements_by_tag_name(const std::string& qualified_name) {
  CM_Trace trace(kSub, "CM_XmlElem", "elements_by_tag_name");
  m_nodes = nullptr;
  if (!m_parser_elem_node) return CM_OSLC_NOT_FOUND;
  std::u16string name;
  int rc = cm_to_xmlch(qualified_name, name);
  if (rc != 0) return rc;
  m_nodes = m_parser_elem_node->getElementsByTagName(name.c_str());
  trace.writeTrace(5, "Found %d nodes with tag %s",
                   m_nodes ? static_cast<int>(m_nodes->getLength()) : 0, qualified_name.c_str());
  return 0;
}

int CM_XmlElem::get_element_list(std::vector<CM_XmlElem>& out) {
  if (!m_nodes) return 0;
  // The length walks the whole tree and moves the list's cursor to its end:
  // taken once, so that the items are then reached in one forward walk.
  const XMLSize_t n = m_nodes->getLength();
  out.reserve(out.size() + n);
  for (XMLSize_t i = 0; i < n; ++i) out.emplace_back(static_cast<DOMElement*>(m_nodes->item(i)));
  return 0;
}

int CM_XmlElem::get_element_from_nodelist(const CM_XmlTag& attr, const std::string& id,
                                          CM_XmlElem& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "get_element_from_nodelist");
  const XMLSize_t count = m_nodes ? m_nodes->getLength() : 0;
  trace.writeTrace(5, "Search %d nodes for id %s", static_cast<int>(count), id.c_str());
  const std::string qname = attr.qualified_name();
  for (XMLSize_t i = 0; i < count; ++i) {
    CM_XmlElem e(static_cast<DOMElement*>(m_nodes->item(i)));
    trace.writeTrace(5, "Looking for %s", qname.c_str());
    std::string value;
    int rc = e.find_attribute(qname, value);
    if (rc != 0) return rc;
    trace.writeTrace(5, "Attr value is %s", value.c_str());
    if (value == id) {
      trace.writeTrace(5, "Found id %s (%s)", id.c_str(), value.c_str());
      out = e;
      return 0;
    }
  }
  return CM_OSLC_NOT_FOUND;
}

int CM_XmlElem::get_body_from_nodelist(const CM_XmlTag& child, const CM_XmlTag& attr,
                                       const std::string& id, std::string& out) {
  CM_Trace trace(kSub, "CM_XmlElem", "get_body_from_nodelist");
  CM_XmlElem found, body;
  int rc = get_element_from_nodelist(attr, id, found);
  if (rc != 0) return rc;
  rc = found.Child(child, body);
  if (rc != 0) {
    m_error = found.GetErrorMessage();
    return rc;
  }
  rc = body.Data(out);
  if (rc == 0) trace.writeTrace(5, "Title %s ", out.c_str());
  return rc;
}

// ---- parser ----

CM_XmlParser::CM_XmlParser(const std::string& text) : m_input(text) {
  CM_Trace trace(kSub, "CM_XmlParser", "CM_XmlParser");
  trace.writeTrace(4, "Size of input string = %d (%d)", static_cast<int>(m_input.size()),
                   static_cast<int>(m_input.size()));
  trace.writeTrace(4, "Initializing Xerces");
  cm__xml_platform_start();
  m_parser = std::make_unique<XercesDOMParser>();
  trace.writeTrace(4, "Creating parser handler");
  m_handler = std::make_unique<HandlerBase>();
  trace.writeTrace(4, "Created parser error handler");
}

CM_XmlParser::~CM_XmlParser() {
  CM_Trace trace(kSub, "CM_XmlParser", "~CM_XmlParser");
  m_parser.reset();
  m_handler.reset();
  m_input.clear();
  trace.writeTrace(4, "Terminating Xerces");
  cm__xml_platform_end();
}

int CM_XmlParser::Parse() {
  CM_Trace trace(kSub, "CM_XmlParser", "Parse");
  trace.writeTrace(4, "Size to parse is %d", static_cast<int>(m_input.size()));
  // A fresh parser for every attempt: nothing of a failed parse stays.
  m_parser = std::make_unique<XercesDOMParser>();
  XercesDOMParser& p = *m_parser;
  p.setDoNamespaces(true);
  p.setValidationScheme(XercesDOMParser::Val_Never);
  p.setLoadExternalDTD(false);
  p.setDisableDefaultEntityResolution(true);
  p.setErrorHandler(m_handler.get());
  p.setEntityResolver(&cm__resolver());
  cm__security().setEntityExpansionLimit(1);
  p.setSecurityManager(&cm__security());
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(m_input.data()), m_input.size(),
                           "CM_XmlParser-fake-system-id", false);
  m_parsed = false;
  try {
    p.parse(source);
  } catch (const SAXParseException& e) {
    m_error = cm_format_msg(
        cm_ov_catalog(), CM_OV_MSG_SAX_EXCEPTION, static_cast<long>(e.getLineNumber()),
        static_cast<long>(e.getColumnNumber()), cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  } catch (const XMLException& e) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_XML_EXCEPTION, static_cast<int>(e.getCode()),
                            static_cast<int>(e.getSrcLine()), cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  } catch (const DOMException& e) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_DOM_EXCEPTION, static_cast<int>(e.code),
                            cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  } catch (...) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_XML_UNKNOWN);
    return CM_OSLC_FAILURE;
  }
  m_parsed = true;
  return 0;
}

int CM_XmlParser::GetRoot(CM_XmlElem& out) {
  CM_Trace trace(kSub, "CM_XmlParser", "GetRoot");
  if (!m_parsed) {
    int rc = Parse();
    if (rc != 0) {
      trace.writeTrace(4, "Parse failed with %d", rc);
      return rc;
    }
  }
  DOMDocument* doc = m_parser->getDocument();
  DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
  if (!root) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_NO_ROOT);
    return CM_OSLC_FAILURE;
  }
  out = CM_XmlElem(root);
  return 0;
}

// ---- document ----

CM_XmlDoc::CM_XmlDoc() {
  cm__xml_platform_start();
}

CM_XmlDoc::~CM_XmlDoc() {
  if (m_serializer) m_serializer->release();
  if (m_doc) m_doc->release();
  cm__xml_platform_end();
}

int CM_XmlDoc::CreateRootElem(const CM_XmlTag& root) {
  CM_Trace trace(kSub, "CM_XmlDoc", "CreateRootElem");
  std::u16string uri, qname;
  int rc;
  if ((rc = cm_to_xmlch(root.uri(), uri)) != 0) return rc;
  if ((rc = cm_to_xmlch(root.qualified_name(), qname)) != 0) return rc;
  try {
    static const XMLCh kCore[] = {u'c', u'o', u'r', u'e', 0};
    m_impl = DOMImplementationRegistry::getDOMImplementation(kCore);
    if (m_serializer) m_serializer->release();
    if (m_doc) m_doc->release();
    m_serializer = nullptr;
    m_doc = m_impl->createDocument(uri.empty() ? nullptr : uri.c_str(), qname.c_str(), nullptr);
    m_serializer = static_cast<DOMImplementationLS*>(m_impl)->createLSSerializer();
    DOMConfiguration* config = m_serializer->getDomConfig();
    if (config->canSetParameter(XMLUni::fgDOMWRTDiscardDefaultContent, true))
      config->setParameter(XMLUni::fgDOMWRTDiscardDefaultContent, true);
    m_curr = m_doc->getDocumentElement();
  } catch (const DOMException& e) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_DOM_EXCEPTION, static_cast<int>(e.code),
                            cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  }
  return 0;
}

int CM_XmlDoc::SetNamespace(const CM_XmlNamespace& ns) {
  CM_Trace trace(kSub, "CM_XmlDoc", "SetNamespace");
  if (!m_doc) return CM_OSLC_FAILURE;
  std::u16string name, uri;
  int rc;
  if ((rc = cm_to_xmlch("xmlns:" + ns.prefix(), name)) != 0) return rc;
  trace.writeTrace(5, "Namespace %s converted to xerces", ns.prefix().c_str());
  if ((rc = cm_to_xmlch(ns.uri(), uri)) != 0) return rc;
  trace.writeTrace(5, "Namespace URL %s converted to xerces", ns.uri().c_str());
  try {
    static const XMLCh kXmlns[] = {u'h', u't', u't', u'p', u':', u'/', u'/', u'w', u'w', u'w',
                                   u'.', u'w', u'3', u'.', u'o', u'r', u'g', u'/', u'2', u'0',
                                   u'0', u'0', u'/', u'x', u'm', u'l', u'n', u's', u'/', 0};
    m_doc->getDocumentElement()->setAttributeNS(kXmlns, name.c_str(), uri.c_str());
  } catch (const DOMException& e) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_DOM_EXCEPTION, static_cast<int>(e.code),
                            cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  }
  trace.writeTrace(5, "Namespace %s added to root element", ns.prefix().c_str());
  return 0;
}

int CM_XmlDoc::PushElem(const CM_XmlTag& tag) {
  if (!m_doc || !m_curr) return CM_OSLC_FAILURE;
  std::u16string qname;
  int rc = cm_to_xmlch(tag.qualified_name(), qname);
  if (rc != 0) return rc;
  try {
    DOMElement* e = m_doc->createElement(qname.c_str());
    m_curr->appendChild(e);
    m_curr = e;
  } catch (const DOMException& e) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_DOM_EXCEPTION, static_cast<int>(e.code),
                            cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  }
  return 0;
}

int CM_XmlDoc::SetBody(const std::string& text) {
  if (!m_doc || !m_curr) return CM_OSLC_FAILURE;
  std::u16string body;
  int rc = cm_to_xmlch(text, body);
  if (rc != 0) return rc;
  try {
    m_curr->appendChild(m_doc->createTextNode(body.c_str()));
  } catch (const DOMException& e) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_DOM_EXCEPTION, static_cast<int>(e.code),
                            cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  }
  return 0;
}

int CM_XmlDoc::AddAttr(const CM_XmlTag& tag, const std::string& value) {
  if (!m_doc || !m_curr) return CM_OSLC_FAILURE;
  std::u16string qname, v;
  int rc;
  if ((rc = cm_to_xmlch(tag.qualified_name(), qname)) != 0) return rc;
  if ((rc = cm_to_xmlch(value, v)) != 0) return rc;
  try {
    m_curr->setAttribute(qname.c_str(), v.c_str());
  } catch (const DOMException& e) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_DOM_EXCEPTION, static_cast<int>(e.code),
                            cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  }
  return 0;
}

int CM_XmlDoc::PopElem() {
  if (m_curr) {
    DOMNode* parent = m_curr->getParentNode();
    if (parent && parent->getNodeType() == DOMNode::ELEMENT_NODE)
      m_curr = static_cast<DOMElement*>(parent);
  }
  return 0;
}

int CM_XmlDoc::AddElem(const CM_XmlTag& tag, const std::string& text) {
  int rc = PushElem(tag);
  if (rc == 0) rc = SetBody(text);
  if (rc == 0) rc = PopElem();
  return rc;
}

int CM_XmlDoc::getCurrElem(CM_XmlElem& out) {
  out = CM_XmlElem(m_curr);
  return 0;
}

int CM_XmlDoc::setCurrElem(const CM_XmlElem& elem) {
  m_curr = elem.node();
  return 0;
}

int CM_XmlDoc::Str(std::string& out) {
  CM_Trace trace(kSub, "CM_XmlDoc", "Str");
  out.clear();
  if (!m_doc || !m_serializer) return CM_OSLC_FAILURE;
  try {
    MemBufFormatTarget target(1023);
    DOMLSOutput* output = static_cast<DOMImplementationLS*>(m_impl)->createLSOutput();
    output->setByteStream(&target);
    m_serializer->write(m_doc, output);
    output->release();
    const char* bytes = reinterpret_cast<const char*>(target.getRawBuffer());
    out.assign(bytes, strnlen(bytes, target.getLen()));
  } catch (const DOMException& e) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_DOM_EXCEPTION, static_cast<int>(e.code),
                            cm__msg(e.getMessage()).c_str());
    return CM_OSLC_FAILURE;
  } catch (...) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_XML_UNKNOWN);
    return CM_OSLC_FAILURE;
  }
  return 0;
}

// ---- constants ----

const char* const CM_XMLNS_URI = "http://www.w3.org/2000/xmlns/";

#define CM_NAMESPACE(fn, prefix, uri)                  \
  const CM_XmlNamespace& fn() {                        \
    static CM_XmlNamespace ns;                         \
    if (ns.empty()) ns = CM_XmlNamespace(prefix, uri); \
    return ns;                                         \
  }

CM_NAMESPACE(cm_ns_atom, "atom_ns", CM_NS_URI_ATOM)
CM_NAMESPACE(cm_ns_oslc, "oslc", CM_NS_URI_OSLC)
CM_NAMESPACE(cm_ns_oslc_cm, "oslc_cm", CM_NS_URI_OSLC_CM)
CM_NAMESPACE(cm_ns_oslc_cm_v1, "oslc_cm", "http://open-services.net/xmlns/cm/1.0/")
CM_NAMESPACE(cm_ns_cmapi, "cmapi", CM_NS_URI_CMAPI)
CM_NAMESPACE(cm_ns_ov, "ov", CM_NS_URI_OV)
CM_NAMESPACE(cm_ns_dcterms, "dcterms", CM_NS_URI_DCTERMS)
CM_NAMESPACE(cm_ns_rdf, "rdf", CM_NS_URI_RDF)
CM_NAMESPACE(cm_ns_rdfs, "rdfs", CM_NS_URI_RDFS)

#define CM_TAG(fn, ns, local)                      \
  const CM_XmlTag& fn() {                          \
    static CM_XmlTag tag;                          \
    if (tag.empty()) tag = CM_XmlTag(ns(), local); \
    return tag;                                    \
  }

CM_TAG(cm_tag_oslc_cm_ChangeRequest, cm_ns_oslc_cm, "ChangeRequest")
CM_TAG(cm_tag_oslc_cm_label, cm_ns_oslc_cm, "label")
CM_TAG(cm_tag_oslc_cm_status, cm_ns_oslc_cm, "status")
CM_TAG(cm_tag_oslc_cm_message, cm_ns_oslc_cm, "message")
CM_TAG(cm_tag_atom_content, cm_ns_atom, "content")
CM_TAG(cm_tag_atom_entry, cm_ns_atom, "entry")
CM_TAG(cm_tag_atom_id, cm_ns_atom, "id")
CM_TAG(cm_tag_oslc_shortTitle, cm_ns_oslc, "shortTitle")
CM_TAG(cm_tag_dcterms_type, cm_ns_dcterms, "type")
CM_TAG(cm_tag_dcterms_title, cm_ns_dcterms, "title")
CM_TAG(cm_tag_dcterms_identifier, cm_ns_dcterms, "identifier")
CM_TAG(cm_tag_rdf_about, cm_ns_rdf, "about")
CM_TAG(cm_tag_rdf_ID, cm_ns_rdf, "ID")
CM_TAG(cm_tag_rdf_nodeID, cm_ns_rdf, "nodeID")
CM_TAG(cm_tag_rdf_resource, cm_ns_rdf, "resource")
CM_TAG(cm_tag_rdf_Description, cm_ns_rdf, "Description")
CM_TAG(cm_tag_rdf_Statement, cm_ns_rdf, "Statement")
CM_TAG(cm_tag_rdf_subject, cm_ns_rdf, "subject")
CM_TAG(cm_tag_rdf_predicate, cm_ns_rdf, "predicate")
CM_TAG(cm_tag_rdf_object, cm_ns_rdf, "object")
CM_TAG(cm_tag_rdf_type, cm_ns_rdf, "type")
CM_TAG(cm_tag_rdfs_member, cm_ns_rdfs, "member")
