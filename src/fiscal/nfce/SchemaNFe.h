#pragma once
// Validation against the authority's XML schemas. Each schema file is parsed
// once per process and kept: parsing the 4.00 layout costs far more than
// validating a document.
#include <QByteArray>
#include <QString>

struct _xmlDoc;

// Folder of the schemas when the configuration names none: "nfce/schemas"
// beside the program.
QString PastaSchemasPadrao();

// Empty when the document is valid; otherwise what is wrong, starting with
// the path of the field ("infNFe/det[nItem=2]/prod/NCM: ..."). A schema
// that cannot be read throws ErroNFCe.
QString ValidarSchema(_xmlDoc* doc, const QString& arquivoXsd);
QString ValidarSchema(const QByteArray& xml, const QString& arquivoXsd);
