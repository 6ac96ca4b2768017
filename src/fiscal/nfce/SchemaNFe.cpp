#include "fiscal/nfce/SchemaNFe.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <map>

#include "fiscal/nfce/ComponenteNFCe.h"
#include "util/PastasPrograma.h"
#include <mutex>

namespace {
struct Schema {
    xmlSchemaParserCtxtPtr parser = nullptr;
    xmlSchemaPtr schema = nullptr;
    xmlSchemaValidCtxtPtr valid = nullptr;
};

std::mutex& trava()
{
    static std::mutex m;
    return m;
}

// Kept for the life of the process.
std::map<QString, Schema>& schemas()
{
    static auto* m = new std::map<QString, Schema>;
    return *m;
}

struct Coleta {
    QString mensagem;
    xmlNodePtr no = nullptr;
    bool tem = false;
};

#if LIBXML_VERSION >= 21200
using ErroXml = const xmlError*;
#else
using ErroXml = xmlErrorPtr;
#endif

void coletar(void* dados, ErroXml e)
{
    auto* c = static_cast<Coleta*>(dados);
    if (c->tem || !e) return;
    c->tem = true;
    c->mensagem = QString::fromUtf8(e->message ? e->message : "").trimmed();
    c->no = static_cast<xmlNodePtr>(e->node);
}

void semMensagens(void*, const char*, ...) {}

// The path of a field as the operator can find it: local names from the
// document root, the item number on det.
QString caminho(xmlNodePtr no)
{
    QStringList partes;
    for (xmlNodePtr n = no; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        QString p = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
        if (p == "det") {
            if (xmlChar* nItem = xmlGetProp(n, BAD_CAST "nItem")) {
                p += "[nItem=" + QString::fromUtf8(reinterpret_cast<const char*>(nItem)) + "]";
                xmlFree(nItem);
            }
        } else if (p == "detPag" && n->parent) {
            int i = 1;
            for (xmlNodePtr s = n->prev; s; s = s->prev)
                if (s->type == XML_ELEMENT_NODE && xmlStrEqual(s->name, n->name)) ++i;
            p += "[" + QString::number(i) + "]";
        }
        partes.prepend(p);
    }
    return partes.join('/');
}

// A schema that cannot be used is not kept: the next call tries again.
Schema& carregar(const QString& arquivo)
{
    auto& m = schemas();
    auto it = m.find(arquivo);
    if (it != m.end()) return it->second;
    xmlInitParser();
    if (!QFileInfo::exists(arquivo))
        throw ErroNFCe(("Schema da NFC-e não encontrado: " + arquivo).toStdString());
    Schema s;
    s.parser = xmlSchemaNewParserCtxt(QFile::encodeName(arquivo).constData());
    Coleta c;
    xmlSchemaSetParserStructuredErrors(s.parser, coletar, &c);
    xmlSchemaSetParserErrors(s.parser, semMensagens, semMensagens, nullptr);
    s.schema = xmlSchemaParse(s.parser);
    if (!s.schema) {
        xmlSchemaFreeParserCtxt(s.parser);
        throw ErroNFCe(("Schema da NFC-e inválido (" + arquivo + "): " + c.mensagem).toStdString());
    }
    s.valid = xmlSchemaNewValidCtxt(s.schema);
    return m.emplace(arquivo, s).first->second;
}

QString semNamespace(QString m)
{
    static const QRegularExpression ns(QStringLiteral("\\{[a-z]+://[^}]*\\}"));
    return m.remove(ns);
}
}  // namespace

QString PastaSchemasPadrao()
{
    static const QString pasta = PastaDadosPrograma() + "/nfce/schemas";
    return pasta;
}

QString ValidarSchema(_xmlDoc* doc, const QString& arquivoXsd)
{
    std::lock_guard<std::mutex> t(trava());
    Schema& s = carregar(arquivoXsd);
    Coleta c;
    xmlSchemaSetValidStructuredErrors(s.valid, coletar, &c);
    const int r = xmlSchemaValidateDoc(s.valid, doc);
    xmlSchemaSetValidStructuredErrors(s.valid, nullptr, nullptr);
    if (r == 0) return {};
    if (!c.tem) return QStringLiteral("documento inválido pelo schema");
    const QString campo = c.no ? caminho(c.no) : QString();
    return (campo.isEmpty() ? QString() : campo + ": ") + semNamespace(c.mensagem);
}

QString ValidarSchema(const QByteArray& xml, const QString& arquivoXsd)
{
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (!doc) return QStringLiteral("XML mal formado");
    const QString r = ValidarSchema(doc, arquivoXsd);
    xmlFreeDoc(doc);
    return r;
}
