// cm_ns_uris.h -- the namespace names of the trackers' own vocabularies,
// shared by the plug-ins and the loopback test server that plays the
// trackers, so both sides of a test read and write the same names.
#pragma once

#define CM_NS_URI_OV "http://ns.ostrova.quintor/ov/1.0/"
#define CM_NS_URI_CMAPI "http://ns.ostrova.quintor/cmapi/1.0/"
#define CM_NS_URI_OSLC_CM "http://open-services.net/ns/cm#"
#define CM_NS_URI_OSLC "http://open-services.net/ns/core#"
#define CM_NS_URI_DCTERMS "http://purl.org/dc/terms/"
#define CM_NS_URI_RDF "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
#define CM_NS_URI_RDFS "http://www.w3.org/2000/01/rdf-schema#"
#define CM_NS_URI_ATOM "http://www.w3.org/2005/Atom"
#define CM_NS_URI_FRW_CM "http://ns.ferrow.ombrex/cm/1.0/"
