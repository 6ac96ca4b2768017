#pragma once
// Reading the authority's XML with libxml2: a child element by name and an
// element's text. Shared by the component, the web services and the
// authority simulator.
#include <libxml/tree.h>

#include <QString>

namespace xmlno {

inline xmlNodePtr filho(xmlNodePtr pai, const char* nome)
{
    for (xmlNodePtr c = pai ? pai->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST nome)) return c;
    return nullptr;
}

// The element's text as written (empty without the element).
inline QString texto(xmlNodePtr n)
{
    if (!n) return {};
    xmlChar* t = xmlNodeGetContent(n);
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(t));
    xmlFree(t);
    return s;
}

}  // namespace xmlno
