#include "Documento.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {
__int128 pot10(int n)
{
    __int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Both at the larger number of decimals.
std::pair<__int128, __int128> alinhar(const Exato& a, const Exato& b, int& casas)
{
    casas = std::max(a.casas, b.casas);
    return {a.m * pot10(casas - a.casas), b.m * pot10(casas - b.casas)};
}
}  // namespace

std::optional<Exato> Exato::ler(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty()) return std::nullopt;
    Exato e;
    bool negativo = false, ponto = false, digito = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (i == 0 && (c == '-' || c == '+')) {
            negativo = c == '-';
        } else if (c == '.' && !ponto) {
            ponto = true;
        } else if (c.isDigit() && c.unicode() < 128) {
            if (e.casas >= 20) return std::nullopt;
            e.m = e.m * 10 + c.digitValue();
            if (ponto) ++e.casas;
            digito = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digito) return std::nullopt;
    if (negativo) e.m = -e.m;
    return e;
}

Exato Exato::de(Decimal d) { return {d.raw(), Decimal::kScale}; }

Exato Exato::operator*(const Exato& o) const { return {m * o.m, casas + o.casas}; }

Exato Exato::operator+(const Exato& o) const
{
    int c = 0;
    const auto [a, b] = alinhar(*this, o, c);
    return {a + b, c};
}

Exato Exato::operator-(const Exato& o) const
{
    int c = 0;
    const auto [a, b] = alinhar(*this, o, c);
    return {a - b, c};
}

std::strong_ordering Exato::operator<=>(const Exato& o) const
{
    int c = 0;
    const auto [a, b] = alinhar(*this, o, c);
    return a < b ? std::strong_ordering::less : a > b ? std::strong_ordering::greater : std::strong_ordering::equal;
}

QString Exato::texto() const
{
    __int128 a = m < 0 ? -m : m;
    QString d;
    do {
        d.prepend(QChar('0' + int(a % 10)));
        a /= 10;
    } while (a != 0);
    if (casas > 0) {
        if (d.size() <= casas) d = QString(casas + 1 - d.size(), '0') + d;
        d.insert(d.size() - casas, '.');
    }
    return (m < 0 ? "-" : "") + d;
}

Decimal ValorDoc(const QString& texto)
{
    if (texto.trimmed().isEmpty()) return Decimal();
    const auto d = Decimal::parse(texto.trimmed().toStdString());
    return d ? *d : Decimal();
}

DocumentoLido LerDocumento(const QByteArray& xml)
{
    DocumentoLido doc;
    QXmlStreamReader r(xml);
    QStringList pilha;
    ItemLido* item = nullptr;
    auto dentro = [&pilha](const char* nome) { return pilha.contains(QLatin1String(nome)); };
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::EndElement) {
            if (!pilha.isEmpty()) {
                if (pilha.last() == "det") item = nullptr;
                pilha.removeLast();
            }
            continue;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        const QString nome = r.name().toString();
        const QString pai = pilha.isEmpty() ? QString() : pilha.last();
        if (pilha.isEmpty()) doc.raiz = nome;
        // the fields read are leaves: their text is taken whole
        QString* destino = nullptr;
        std::optional<QString>* opcional = nullptr;
        if (item) {
            if (pai == "prod") {
                if (nome == "qCom") destino = &item->qCom;
                else if (nome == "vUnCom") destino = &item->vUnCom;
                else if (nome == "vProd") destino = &item->vProd;
                else if (nome == "vItem") destino = &item->vItem;
                else if (nome == "vDesc") opcional = &item->vDesc;
            } else if (dentro("ICMS") && (nome == "vBC" || nome == "vICMS")) {
                destino = nome == "vBC" ? &item->vBC : &item->vICMS;
            } else if (dentro("PIS") && nome == "vPIS") {
                destino = &item->vPIS;
            } else if (dentro("COFINS") && nome == "vCOFINS") {
                destino = &item->vCOFINS;
            }
        } else if (pai == "ICMSTot" || pai == "DescAcrEntr" ||
                   (pai == "total" && (nome == "vCFe" || nome == "vCFeLei12741"))) {
            destino = &doc.total[nome];
        } else if ((pai == "detPag" && nome == "vPag") || (pai == "MP" && nome == "vMP")) {
            doc.pagamentos.push_back(r.readElementText());
            continue;
        } else if ((pai == "pag" || pai == "pgto") && nome == "vTroco") {
            destino = &doc.vTroco;
        }
        if (destino || opcional) {
            const QString texto = r.readElementText();
            if (destino) *destino = texto;
            else *opcional = texto;
            continue;
        }
        pilha << nome;
        if (nome == "det") {
            doc.itens.emplace_back();
            item = &doc.itens.back();
            item->nItem = r.attributes().value("nItem").toInt();
        }
    }
    if (r.hasError()) doc.erro = r.errorString();
    else if (doc.raiz.isEmpty()) doc.erro = QStringLiteral("documento vazio");
    return doc;
}
