#include "sefaz/SefazSimulador.h"
#include "sefaz/ValoresNFCe.h"

#include "comum/EscutaTls.h"
#include "tls/CertificateStore.h"
#include "fiscal/nfce/AssinaturaXml.h"
#include "fiscal/nfce/SchemaNFe.h"
#include "fiscal/nfce/TabelasNFCe.h"
#include "fiscal/nfce/XmlNo.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace {

const char* const NS_SOAP12 = "http://www.w3.org/2003/05/soap-envelope";
const char* const NS_SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const NS_WSDL = "http://www.portalfiscal.inf.br/nfe/wsdl/";
const char* const VER_APLIC = "SIMSEFAZ-1.0";

// ---- small XML helpers ------------------------------------------------------

using xmlno::filho;

xmlNodePtr primeiroElemento(xmlNodePtr pai)
{
    for (xmlNodePtr c = pai ? pai->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

QString texto(xmlNodePtr n) { return xmlno::texto(n).trimmed(); }

QString campo(xmlNodePtr pai, const char* nome) { return texto(filho(pai, nome)); }

QString atributo(xmlNodePtr n, const char* nome)
{
    xmlChar* v = n ? xmlGetProp(n, BAD_CAST nome) : nullptr;
    if (!v) return {};
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

QString esc(const QString& s) { return s.toHtmlEscaped(); }

// xMotivo must fit the layout's TString: printable Latin-1, no edge blanks, 255 at most.
QString motivo(QString s)
{
    QString r;
    for (QChar c : s.simplified())
        r += (c.unicode() >= 0x20 && c.unicode() < 0x7f) ? c : QChar('?');
    return r.left(255).trimmed();
}

// Brasília time with its offset, as the authority stamps its answers.
QString agoraSefaz(qint64 desvioSeg)
{
    return QDateTime::currentDateTimeUtc().addSecs(desvioSeg - 3 * 3600).toString("yyyy-MM-ddTHH:mm:ss") + "-03:00";
}

QString tag(const char* nome, const QString& valor)
{
    return QString("<%1>%2</%1>").arg(QLatin1String(nome), esc(valor));
}

struct Resposta {
    int http = 200;
    QByteArray tipo = "application/soap+xml; charset=utf-8";
    QByteArray corpo;
};

Resposta soap(const QString& servico, const QString& ret)
{
    Resposta r;
    r.corpo = ("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<soap:Envelope xmlns:soap=\"" + QString(NS_SOAP12) + "\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
               "<soap:Body><nfeResultMsg xmlns=\"" + NS_WSDL + servico + "\">" + ret +
               "</nfeResultMsg></soap:Body></soap:Envelope>")
                  .toUtf8();
    return r;
}

Resposta falhaSoap(int http, const char* codigo, const QString& texto)
{
    Resposta r;
    r.http = http;
    r.corpo = ("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<soap:Envelope xmlns:soap=\"" + QString(NS_SOAP12) + "\"><soap:Body><soap:Fault>"
               "<soap:Code><soap:Value>soap:" + codigo + "</soap:Value></soap:Code>"
               "<soap:Reason><soap:Text xml:lang=\"pt-BR\">" + esc(texto) + "</soap:Text></soap:Reason>"
               "</soap:Fault></soap:Body></soap:Envelope>")
                  .toUtf8();
    return r;
}

Resposta html(int http, const QString& titulo, const QString& corpo)
{
    Resposta r;
    r.http = http;
    r.tipo = "text/html; charset=utf-8";
    r.corpo = ("<!DOCTYPE html><html><head><title>" + titulo + "</title></head><body><h1>" + titulo + "</h1><p>" +
               corpo + "</p><hr></body></html>")
                  .toUtf8();
    return r;
}

// The CNPJ of the certificate that signed (the one in KeyInfo/X509Data).
QString cnpjDoAssinante(xmlNodePtr assinatura)
{
    const QByteArray der = QByteArray::fromBase64(texto(ProcurarElemento(assinatura, "X509Certificate")).toLatin1());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x = d2i_X509(nullptr, &p, long(der.size()));
    const QString cnpj = CnpjDoCertificado(x);
    X509_free(x);
    return cnpj;
}

struct Pedido {
    QByteArray metodo, caminho;
    std::map<QByteArray, QByteArray> cabecalhos;  // names in lower case
    QByteArray corpo;
};

QByteArray parametro(const QByteArray& contentType, const QByteArray& nome)
{
    for (QByteArray p : contentType.split(';')) {
        p = p.trimmed();
        if (p.toLower().startsWith(nome + "=")) {
            QByteArray v = p.mid(nome.size() + 1).trimmed();
            if (v.startsWith('"') && v.endsWith('"') && v.size() >= 2) v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

struct LiberaDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, LiberaDoc>;

const struct {
    const char* servico;
    const char* operacao;
} SERVICOS[] = {{"NFeAutorizacao4", "nfeAutorizacaoLote"},
                {"NFeRetAutorizacao4", "nfeRetAutorizacaoLote"},
                {"NFeConsultaProtocolo4", "nfeConsultaNF"},
                {"NFeStatusServico4", "nfeStatusServicoNF"},
                {"NFeRecepcaoEvento4", "nfeRecepcaoEvento"}};

const char* const NOMES_CENARIO[] = {"normal",   "lento",        "html",    "erro500",   "truncado",
                                     "interrompido", "lote104", "assincrono", "paralisado"};

}  // namespace

struct SefazSimulador::Impl {
    OpcoesSefazSim op;
    EscutaTls escuta;
    std::atomic<bool> parar{false};  // set under m: wakes the Lento scenario's wait

    // scenario and the authority's memory
    mutable std::mutex m;
    std::condition_variable espera;  // interrupted by stop()
    CenarioSefaz cenario = CenarioSefaz::Normal;
    int vezesRestantes = 0;  // > 0: the scenario lasts these requests
    int atrasoMs = 30000;
    QSet<QString> ncmInexistentes;
    // what the control file's lines start from (the settings made in code or on the command line)
    CenarioSefaz cenarioBase = CenarioSefaz::Normal;
    int atrasoBase = 30000;
    QSet<QString> ncmBase;
    int prazoCancMin = 30;
    bool eventoNaoVinculado = false;
    // the authority's clock ahead (+) or behind (-) the machine's, in seconds
    std::atomic<qint64> desvioRelogioSeg{0};
    qint64 desvioBase = 0;
    QString agora() const { return agoraSefaz(desvioRelogioSeg); }
    std::map<QString, Nota> notas;
    struct LotePendente {
        QString protNFe;
        int consultas = 0;
        QString cUF;
    };
    std::map<QString, LotePendente> lotes;
    qint64 sequencia = 0;
    QByteArray ultimoPedido;
    std::function<void(const QString&)>* log = nullptr;

    void registrar(const QString& linha)
    {
        if (log && *log) (*log)(linha);
    }

    // ---- memory ----
    QString proximoNumero(const QString& cUF, int tipo)
    {
        ++sequencia;
        QString yy = QDateTime::currentDateTimeUtc().toString("yy");
        // protocol: type(1) cUF(2) year(2) sequence(10); receipt: cUF(2) type(1) sequence(12)
        if (tipo == 1) return "1" + cUF + yy + QString("%1").arg(sequencia, 10, 10, QChar('0'));
        return cUF + "1" + QString("%1").arg(sequencia, 12, 10, QChar('0'));
    }

    void carregarEstado()
    {
        if (op.arquivoEstado.isEmpty()) return;
        QFile f(op.arquivoEstado);
        if (!f.open(QIODevice::ReadOnly)) return;
        QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        sequencia = o.value("sequencia").toInteger();
        QJsonObject ns = o.value("notas").toObject();
        for (auto it = ns.begin(); it != ns.end(); ++it) {
            QJsonObject j = it.value().toObject();
            Nota n;
            n.cStat = j.value("cStat").toInt(100);
            n.nProt = j.value("nProt").toString();
            n.dhRecbto = j.value("dhRecbto").toString();
            n.digVal = j.value("digVal").toString();
            n.nRec = j.value("nRec").toString();
            n.autorizadaEm = QDateTime::fromString(j.value("autorizadaEm").toString(), Qt::ISODate);
            n.cancelada = j.value("cancelada").toBool();
            n.nProtCanc = j.value("nProtCanc").toString();
            n.dhCanc = j.value("dhCanc").toString();
            n.evento = j.value("evento").toString().toUtf8();
            n.retEvento = j.value("retEvento").toString().toUtf8();
            notas[it.key()] = n;
        }
    }

    void gravarEstado()
    {
        if (op.arquivoEstado.isEmpty()) return;
        QJsonObject ns;
        for (const auto& [chave, n] : notas) {
            QJsonObject j{{"cStat", n.cStat},           {"nProt", n.nProt},
                          {"dhRecbto", n.dhRecbto},     {"digVal", n.digVal},
                          {"nRec", n.nRec},             {"autorizadaEm", n.autorizadaEm.toString(Qt::ISODate)},
                          {"cancelada", n.cancelada},   {"nProtCanc", n.nProtCanc},
                          {"dhCanc", n.dhCanc},         {"evento", QString::fromUtf8(n.evento)},
                          {"retEvento", QString::fromUtf8(n.retEvento)}};
            ns[chave] = j;
        }
        QSaveFile f(op.arquivoEstado);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(QJsonDocument(QJsonObject{{"sequencia", sequencia}, {"notas", ns}}).toJson());
        f.commit();
    }

    void lerControle()
    {
        if (op.arquivoControle.isEmpty()) return;
        cenario = cenarioBase;
        atrasoMs = atrasoBase;
        ncmInexistentes = ncmBase;
        desvioRelogioSeg = desvioBase;
        QFile f(op.arquivoControle);
        if (!f.open(QIODevice::ReadOnly)) return;
        for (const QByteArray& l : f.readAll().split('\n')) {
            QStringList p = QString::fromUtf8(l).simplified().split(' ', Qt::SkipEmptyParts);
            if (p.size() < 2) continue;
            if (p[0] == "cenario") {
                if (auto c = SefazSimulador::cenarioPorNome(p[1])) cenario = *c;
            } else if (p[0] == "atraso") {
                atrasoMs = p[1].toInt();
            } else if (p[0] == "relogio") {
                desvioRelogioSeg = p[1].toLongLong();
            } else if (p[0] == "ncm") {
                ncmInexistentes = QSet<QString>(p.begin() + 1, p.end());
            }
        }
    }

    QString schema(const char* arquivo) const
    {
        QString pasta = op.pastaSchemas.isEmpty() ? PastaSchemasPadrao() : op.pastaSchemas;
        return QDir(pasta).filePath(QString::fromLatin1(arquivo));
    }

    // ---- the services ----
    QString protNFe(const QString& chave, const QString& dh, const QString& nProt, const QString& digVal, int cStat,
                    const QString& xMotivo) const
    {
        return "<protNFe versao=\"4.00\"><infProt>" + tag("tpAmb", QString::number(op.ambiente)) +
               tag("verAplic", VER_APLIC) + tag("chNFe", chave) + tag("dhRecbto", dh) +
               (nProt.isEmpty() ? QString() : tag("nProt", nProt)) +
               (digVal.isEmpty() ? QString() : tag("digVal", digVal)) + tag("cStat", QString::number(cStat)) +
               tag("xMotivo", motivo(xMotivo)) + "</infProt></protNFe>";
    }

    QString retEnviNFe(int cStat, const QString& xMotivo, const QString& cUF, const QString& resto) const
    {
        return "<retEnviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
               tag("tpAmb", QString::number(op.ambiente)) + tag("verAplic", VER_APLIC) +
               tag("cStat", QString::number(cStat)) + tag("xMotivo", motivo(xMotivo)) + tag("cUF", cUF) +
               tag("dhRecbto", agora()) + resto + "</retEnviNFe>";
    }

    // One NFC-e of a lot: its protocol (authorised or the reason it is not).
    QString processarNFe(xmlDocPtr doc, xmlNodePtr nfe, int& cStat, QString& chaveOut)
    {
        xmlNodePtr inf = filho(nfe, "infNFe");
        QString chave = atributo(inf, "Id").mid(3);
        chaveOut = chave;
        xmlNodePtr sig = filho(nfe, "Signature");
        QString digVal = texto(ProcurarElemento(sig, "DigestValue"));
        QString dh = agora();
        auto rejeitar = [&](int c, const QString& m) {
            cStat = c;
            registrar(QString("  %1 -> %2 %3").arg(chave).arg(c).arg(m));
            return protNFe(chave, dh, {}, digVal, c, m);
        };
        QString erroAss = VerificarAssinatura(doc, inf);
        if (!erroAss.isEmpty()) {
            registrar("  assinatura: " + erroAss);
            return rejeitar(297, "Rejeicao: Assinatura difere do calculado");
        }
        // signed by a certificate of the emitter's company (the same CNPJ root)
        if (RaizCnpj(cnpjDoAssinante(sig)) != RaizCnpj(campo(filho(inf, "emit"), "CNPJ")))
            return rejeitar(213, "Rejeicao: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital");
        xmlNodePtr ide = filho(inf, "ide");
        if (campo(ide, "tpAmb") != QString::number(op.ambiente))
            return rejeitar(252, "Rejeicao: Ambiente informado diverge do Ambiente de recebimento");
        if (campo(ide, "mod") != "65") return rejeitar(247, "Rejeicao: Modelo do documento diferente de 65 (NFC-e)");
        if (!CodigoNumericoValido(campo(ide, "cNF").toInt(), campo(ide, "nNF").toInt()))
            return rejeitar(897, "Rejeicao: Codigo numerico em formato invalido");
        auto it = notas.find(chave);
        if (it != notas.end()) {
            if (it->second.cancelada)
                return rejeitar(218, "Rejeicao: NF-e ja esta cancelada na base de dados da SEFAZ [nProt:" +
                                         it->second.nProtCanc + "]");
            return rejeitar(204, "Rejeicao: Duplicidade de NF-e [nRec:" + it->second.nRec + "]");
        }
        // the same emitter, model, series and number under another key
        const auto numero = [](const QString& k) { return k.mid(6, 14) + k.mid(20, 2) + k.mid(22, 3) + k.mid(25, 9); };
        for (const auto& [outra, nota] : notas)
            if (numero(outra) == numero(chave))
                return rejeitar(539, "Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso [chNFe: " + outra +
                                         "][nRec:" + nota.nRec + "]");
        for (xmlNodePtr det = inf->children; det; det = det->next) {
            if (det->type != XML_ELEMENT_NODE || !xmlStrEqual(det->name, BAD_CAST "det")) continue;
            if (ncmInexistentes.contains(campo(filho(det, "prod"), "NCM")))
                return rejeitar(778, "Rejeicao: Informado NCM inexistente [nItem: " + atributo(det, "nItem") + "]");
        }
        // amounts that do not add up, as the authority reckons them
        if (auto r = ConferirValoresNFCe(inf)) return rejeitar(r->cStat, r->xMotivo);
        // a late contingency document is authorised "out of time"
        bool atrasada = false;
        if (campo(ide, "tpEmis") == "9") {
            QDateTime emi = QDateTime::fromString(campo(ide, "dhEmi"), Qt::ISODate);
            atrasada = emi.isValid() && emi.secsTo(QDateTime::currentDateTimeUtc()) > 24 * 3600;
        }
        Nota n;
        n.cStat = atrasada ? 150 : 100;
        n.nProt = proximoNumero(chave.left(2), 1);
        n.nRec = proximoNumero(chave.left(2), 2);
        n.dhRecbto = dh;
        n.digVal = digVal;
        n.autorizadaEm = QDateTime::currentDateTimeUtc();
        notas[chave] = n;
        gravarEstado();
        cStat = n.cStat;
        registrar(QString("  %1 -> %2 protocolo %3").arg(chave).arg(n.cStat).arg(n.nProt));
        return protNFe(chave, dh, n.nProt, digVal, n.cStat,
                       atrasada ? "Autorizado o uso da NF-e, autorizacao fora de prazo" : "Autorizado o uso da NF-e");
    }

    Resposta autorizacao(xmlDocPtr doc, const QString& erroSchema)
    {
        xmlNodePtr envi = xmlDocGetRootElement(doc);
        xmlNodePtr primeira = filho(envi, "NFe");
        QString cUF = campo(filho(filho(primeira, "infNFe"), "ide"), "cUF");
        if (cUF.size() != 2) cUF = "35";
        const char* sv = "NFeAutorizacao4";
        if (cenario == CenarioSefaz::Paralisado)
            return soap(sv, retEnviNFe(108, "Servico Paralisado Momentaneamente (curto prazo)", cUF, {}));
        if (!erroSchema.isEmpty()) {
            registrar("  schema: " + erroSchema);
            return soap(sv, retEnviNFe(225, "Rejeicao: Falha no Schema XML do lote de NFe [" + erroSchema + "]", cUF, {}));
        }
        int quantas = 0;
        for (xmlNodePtr n = envi->children; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "NFe")) ++quantas;
        bool sincrono = campo(envi, "indSinc") == "1";
        if (sincrono && quantas > 1)
            return soap(sv, retEnviNFe(764, "Rejeicao: Solicitada resposta sincrona para Lote com mais de uma NF-e", cUF, {}));
        int cStat = 0;
        QString chave;
        QString prot = processarNFe(doc, primeira, cStat, chave);
        if (cenario == CenarioSefaz::Lote104) return soap(sv, retEnviNFe(104, "Lote processado", cUF, {}));
        if (!sincrono || cenario == CenarioSefaz::Assincrono) {
            QString nRec = proximoNumero(cUF, 2);
            lotes[nRec] = LotePendente{prot, 0, cUF};
            return soap(sv, retEnviNFe(103, "Lote recebido com sucesso", cUF,
                                       "<infRec>" + tag("nRec", nRec) + tag("tMed", "1") + "</infRec>"));
        }
        return soap(sv, retEnviNFe(104, "Lote processado", cUF, prot));
    }

    Resposta retAutorizacao(xmlDocPtr doc, const QString& erroSchema)
    {
        xmlNodePtr cons = xmlDocGetRootElement(doc);
        QString nRec = campo(cons, "nRec");
        auto ret = [&](int c, const QString& m, const QString& cUF, const QString& resto) {
            return soap("NFeRetAutorizacao4",
                        "<retConsReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
                            tag("tpAmb", QString::number(op.ambiente)) + tag("verAplic", VER_APLIC) +
                            tag("nRec", nRec.size() == 15 ? nRec : QString(15, '0')) + tag("cStat", QString::number(c)) +
                            tag("xMotivo", motivo(m)) + tag("cUF", cUF) + tag("dhRecbto", agora()) + resto +
                            "</retConsReciNFe>");
        };
        if (cenario == CenarioSefaz::Paralisado) return ret(108, "Servico Paralisado Momentaneamente (curto prazo)", "35", {});
        if (!erroSchema.isEmpty()) return ret(215, "Rejeicao: Falha no schema XML [" + erroSchema + "]", "35", {});
        auto it = lotes.find(nRec);
        if (it == lotes.end()) return ret(106, "Lote nao localizado", nRec.left(2), {});
        if (it->second.consultas++ == 0) return ret(105, "Lote em processamento", it->second.cUF, {});
        return ret(104, "Lote processado", it->second.cUF, it->second.protNFe);
    }

    Resposta consulta(xmlDocPtr doc, const QString& erroSchema)
    {
        xmlNodePtr cons = xmlDocGetRootElement(doc);
        QString chave = campo(cons, "chNFe");
        QString cUF = chave.left(2);
        if (cUF.size() != 2 || !cUF.at(0).isDigit()) cUF = "35";
        auto ret = [&](int c, const QString& m, const QString& resto) {
            return soap("NFeConsultaProtocolo4",
                        "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
                            tag("tpAmb", QString::number(op.ambiente)) + tag("verAplic", VER_APLIC) +
                            tag("cStat", QString::number(c)) + tag("xMotivo", motivo(m)) + tag("cUF", cUF) +
                            tag("dhRecbto", agora()) + tag("chNFe", chave.size() == 44 ? chave : QString(44, '0')) +
                            resto + "</retConsSitNFe>");
        };
        if (cenario == CenarioSefaz::Paralisado) return ret(108, "Servico Paralisado Momentaneamente (curto prazo)", {});
        if (!erroSchema.isEmpty()) return ret(215, "Rejeicao: Falha no schema XML [" + erroSchema + "]", {});
        if (campo(cons, "tpAmb") != QString::number(op.ambiente))
            return ret(252, "Rejeicao: Ambiente informado diverge do Ambiente de recebimento", {});
        auto it = notas.find(chave);
        if (it == notas.end()) {
            registrar("  " + chave + " -> 217");
            return ret(217, "Rejeicao: NF-e nao consta na base de dados da SEFAZ", {});
        }
        const Nota& n = it->second;
        QString prot = protNFe(chave, n.dhRecbto, n.nProt, n.digVal, n.cStat,
                               n.cStat == 150 ? "Autorizado o uso da NF-e, autorizacao fora de prazo"
                                              : "Autorizado o uso da NF-e");
        if (n.cancelada) {
            registrar("  " + chave + " -> 101");
            return ret(101, "Cancelamento de NF-e homologado",
                       prot + "<procEventoNFe versao=\"1.00\">" + QString::fromUtf8(n.evento) +
                           QString::fromUtf8(n.retEvento) + "</procEventoNFe>");
        }
        registrar(QString("  %1 -> %2").arg(chave).arg(n.cStat));
        return ret(n.cStat,
                   n.cStat == 150 ? "Autorizado o uso da NF-e, autorizacao fora de prazo" : "Autorizado o uso da NF-e",
                   prot);
    }

    Resposta status(xmlDocPtr doc, const QString& erroSchema)
    {
        xmlNodePtr cons = xmlDocGetRootElement(doc);
        QString cUF = campo(cons, "cUF");
        if (cUF.size() != 2) cUF = "35";
        auto ret = [&](int c, const QString& m, const QString& resto) {
            return soap("NFeStatusServico4",
                        "<retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
                            tag("tpAmb", QString::number(op.ambiente)) + tag("verAplic", VER_APLIC) +
                            tag("cStat", QString::number(c)) + tag("xMotivo", motivo(m)) + tag("cUF", cUF) +
                            tag("dhRecbto", agora()) + resto + "</retConsStatServ>");
        };
        if (cenario == CenarioSefaz::Paralisado) return ret(108, "Servico Paralisado Momentaneamente (curto prazo)", {});
        if (!erroSchema.isEmpty()) return ret(215, "Rejeicao: Falha no schema XML [" + erroSchema + "]", {});
        if (campo(cons, "tpAmb") != QString::number(op.ambiente))
            return ret(252, "Rejeicao: Ambiente informado diverge do Ambiente de recebimento", {});
        return ret(107, "Servico em Operacao", tag("tMed", "1"));
    }

    Resposta evento(xmlDocPtr doc, const QString& erroSchema)
    {
        xmlNodePtr env = xmlDocGetRootElement(doc);
        QString idLote = campo(env, "idLote");
        if (idLote.isEmpty() || idLote.size() > 15) idLote = "0";
        xmlNodePtr ev = filho(env, "evento");
        xmlNodePtr inf = filho(ev, "infEvento");
        QString cOrgao = campo(inf, "cOrgao");
        if (cOrgao.size() != 2) cOrgao = "35";
        auto lote = [&](int c, const QString& m, const QString& resto) {
            return soap("NFeRecepcaoEvento4",
                        "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">" +
                            tag("idLote", idLote) + tag("tpAmb", QString::number(op.ambiente)) +
                            tag("verAplic", VER_APLIC) + tag("cOrgao", cOrgao) + tag("cStat", QString::number(c)) +
                            tag("xMotivo", motivo(m)) + resto + "</retEnvEvento>");
        };
        if (cenario == CenarioSefaz::Paralisado) return lote(108, "Servico Paralisado Momentaneamente (curto prazo)", {});
        if (!erroSchema.isEmpty()) {
            registrar("  schema: " + erroSchema);
            return lote(215, "Rejeicao: Falha no schema XML [" + erroSchema + "]", {});
        }
        QString chave = campo(inf, "chNFe");
        QString dh = agora();
        auto retEvento = [&](int c, const QString& m, const QString& nProt) {
            return "<retEvento versao=\"1.00\"><infEvento>" + tag("tpAmb", QString::number(op.ambiente)) +
                   tag("verAplic", VER_APLIC) + tag("cOrgao", cOrgao) + tag("cStat", QString::number(c)) +
                   tag("xMotivo", motivo(m)) + tag("chNFe", chave) + tag("tpEvento", "110111") +
                   tag("xEvento", "Cancelamento registrado") + tag("nSeqEvento", campo(inf, "nSeqEvento")) +
                   tag("dhRegEvento", dh) + (nProt.isEmpty() ? QString() : tag("nProt", nProt)) +
                   "</infEvento></retEvento>";
        };
        auto rejeitar = [&](int c, const QString& m) {
            registrar(QString("  %1 -> %2 %3").arg(chave).arg(c).arg(m));
            return lote(128, "Lote de Evento Processado", retEvento(c, m, {}));
        };
        QString erroAss = VerificarAssinatura(doc, inf);
        if (!erroAss.isEmpty()) {
            registrar("  assinatura: " + erroAss);
            return rejeitar(297, "Rejeicao: Assinatura difere do calculado");
        }
        if (campo(inf, "tpAmb") != QString::number(op.ambiente))
            return rejeitar(252, "Rejeicao: Ambiente informado diverge do Ambiente de recebimento");
        if (campo(inf, "nSeqEvento") != "1") return rejeitar(594, "Rejeicao: O numero de sequencia do evento informado e maior que o permitido");
        auto it = notas.find(chave);
        if (it == notas.end()) return rejeitar(494, "Rejeicao: Chave de Acesso inexistente");
        Nota& n = it->second;
        if (n.cancelada) return rejeitar(573, "Rejeicao: Duplicidade de evento");
        xmlNodePtr det = filho(inf, "detEvento");
        if (campo(det, "nProt") != n.nProt)
            return rejeitar(222, "Rejeicao: Protocolo de Autorizacao de Uso difere do cadastrado");
        if (prazoCancMin > 0 && n.autorizadaEm.secsTo(QDateTime::currentDateTimeUtc()) > qint64(prazoCancMin) * 60)
            return rejeitar(501, "Rejeicao: Prazo de Cancelamento superior ao previsto na Legislacao");
        if (eventoNaoVinculado) {
            eventoNaoVinculado = false;
            registrar(QString("  %1 -> 136 evento nao vinculado").arg(chave));
            return lote(128, "Lote de Evento Processado",
                        retEvento(136, "Evento registrado, mas nao vinculado a NF-e",
                                  proximoNumero(chave.left(2), 1)));
        }
        n.cancelada = true;
        n.nProtCanc = proximoNumero(chave.left(2), 1);
        n.dhCanc = dh;
        n.evento = SerializarElemento(doc, ev);
        n.retEvento = retEvento(135, "Evento registrado e vinculado a NF-e", n.nProtCanc).toUtf8();
        gravarEstado();
        registrar(QString("  %1 -> 135 cancelamento %2").arg(chave, n.nProtCanc));
        return lote(128, "Lote de Evento Processado", QString::fromUtf8(n.retEvento));
    }

    Resposta processar(const Pedido& p)
    {
        std::lock_guard<std::mutex> t(m);
        lerControle();
        if (cenario == CenarioSefaz::PaginaHtml)
            return html(200, "Acesso bloqueado", "O acesso a este endere&ccedil;o foi bloqueado pelo proxy da rede.");
        if (cenario == CenarioSefaz::Erro500)
            return html(500, "500 - Erro interno do servidor.",
                        "Ocorreu um problema com o recurso que voc&ecirc; est&aacute; procurando e ele n&atilde;o pode ser exibido.");
        if (p.metodo != "POST") return html(405, "405 - Metodo nao permitido", "Use POST com SOAP 1.2.");
        auto ct = p.cabecalhos.find("content-type");
        QByteArray tipo = ct == p.cabecalhos.end() ? QByteArray() : ct->second;
        if (!tipo.toLower().startsWith("application/soap+xml"))
            return falhaSoap(415, "Sender", "Content-Type deve ser application/soap+xml (SOAP 1.2)");
        if (p.corpo.size() > 500 * 1024)
            return falhaSoap(500, "Sender", "Rejeicao: Tamanho da mensagem excedeu o limite estabelecido");

        Doc env(xmlReadMemory(p.corpo.constData(), int(p.corpo.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!env) return falhaSoap(400, "Sender", "XML mal formado");
        xmlNodePtr raiz = xmlDocGetRootElement(env.get());
        const char* ns = raiz && raiz->ns ? reinterpret_cast<const char*>(raiz->ns->href) : "";
        if (!raiz || !xmlStrEqual(raiz->name, BAD_CAST "Envelope")) return falhaSoap(400, "Sender", "Envelope SOAP ausente");
        if (!std::strcmp(ns, NS_SOAP11)) return falhaSoap(500, "VersionMismatch", "Somente SOAP 1.2");
        if (std::strcmp(ns, NS_SOAP12)) return falhaSoap(400, "Sender", "Envelope SOAP desconhecido");
        xmlNodePtr msg = primeiroElemento(filho(raiz, "Body"));
        if (!msg || !xmlStrEqual(msg->name, BAD_CAST "nfeDadosMsg") || !msg->ns)
            return falhaSoap(400, "Sender", "nfeDadosMsg ausente");
        QString nsMsg = QString::fromUtf8(reinterpret_cast<const char*>(msg->ns->href));
        QString servico;
        QString operacao;
        for (const auto& s : SERVICOS)
            if (nsMsg == QString(NS_WSDL) + s.servico) {
                servico = s.servico;
                operacao = s.operacao;
            }
        if (servico.isEmpty()) return falhaSoap(500, "Sender", "Servico desconhecido: " + nsMsg);
        QByteArray acao = parametro(tipo, "action");
        if (!acao.isEmpty() && QString::fromUtf8(acao) != nsMsg + "/" + operacao)
            return falhaSoap(500, "Sender", "Acao SOAP nao reconhecida: " + QString::fromUtf8(acao));
        xmlNodePtr dados = primeiroElemento(msg);
        if (!dados) return falhaSoap(400, "Sender", "Mensagem de dados vazia");

        // the data message alone, as the authority reads it: the envelope's
        // namespaces must not reach the signed parts
        Doc sozinho(xmlNewDoc(BAD_CAST "1.0"));
        xmlDocSetRootElement(sozinho.get(), xmlDocCopyNode(dados, sozinho.get(), 1));
        ultimoPedido = SerializarElemento(sozinho.get(), xmlDocGetRootElement(sozinho.get()));
        Doc doc(xmlReadMemory(ultimoPedido.constData(), int(ultimoPedido.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        QString raizDados = QString::fromUtf8(reinterpret_cast<const char*>(xmlDocGetRootElement(doc.get())->name));
        registrar(QString("%1 <%2>").arg(servico, raizDados));

        struct {
            const char* servico;
            const char* raiz;
            const char* xsd;
            Resposta (Impl::*tratar)(xmlDocPtr, const QString&);
        } const rotas[] = {{"NFeAutorizacao4", "enviNFe", "enviNFe_v4.00.xsd", &Impl::autorizacao},
                           {"NFeRetAutorizacao4", "consReciNFe", "consReciNFe_v4.00.xsd", &Impl::retAutorizacao},
                           {"NFeConsultaProtocolo4", "consSitNFe", "consSitNFe_v4.00.xsd", &Impl::consulta},
                           {"NFeStatusServico4", "consStatServ", "consStatServ_v4.00.xsd", &Impl::status},
                           {"NFeRecepcaoEvento4", "envEvento", "envEventoCancNFe_v1.00.xsd", &Impl::evento}};
        for (const auto& r : rotas) {
            if (servico != r.servico) continue;
            QString erro = raizDados == r.raiz ? ValidarSchema(doc.get(), schema(r.xsd))
                                               : QString("elemento raiz %1 (esperado %2)").arg(raizDados, r.raiz);
            if (!erro.isEmpty() && raizDados != r.raiz)
                return falhaSoap(500, "Sender", "Mensagem inesperada para " + servico + ": " + erro);
            return (this->*r.tratar)(doc.get(), erro);
        }
        return falhaSoap(500, "Sender", "Servico desconhecido");
    }

    // ---- transport ----
    bool lerPedido(SSL* ssl, Pedido& p)
    {
        QByteArray buf;
        char bloco[16384];
        int fimCab = -1;
        while ((fimCab = buf.indexOf("\r\n\r\n")) < 0) {
            int n = SSL_read(ssl, bloco, sizeof bloco);
            if (n <= 0 || buf.size() > 64 * 1024) return false;
            buf.append(bloco, n);
        }
        QList<QByteArray> linhas = buf.left(fimCab).split('\n');
        QList<QByteArray> primeira = linhas.value(0).trimmed().split(' ');
        p.metodo = primeira.value(0);
        p.caminho = primeira.value(1);
        for (int i = 1; i < linhas.size(); ++i) {
            int dp = linhas[i].indexOf(':');
            if (dp > 0) p.cabecalhos[linhas[i].left(dp).trimmed().toLower()] = linhas[i].mid(dp + 1).trimmed();
        }
        p.corpo = buf.mid(fimCab + 4);
        qint64 tam = 0;
        if (auto it = p.cabecalhos.find("content-length"); it != p.cabecalhos.end()) tam = it->second.toLongLong();
        if (tam > 2 * 1024 * 1024) return false;
        if (auto it = p.cabecalhos.find("expect"); it != p.cabecalhos.end() && it->second.toLower() == "100-continue") {
            static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
            EscreverTls(ssl, cont, sizeof cont - 1);
        }
        while (p.corpo.size() < tam) {
            int n = SSL_read(ssl, bloco, sizeof bloco);
            if (n <= 0) return false;
            p.corpo.append(bloco, n);
        }
        return true;
    }

    void atender(SSL* ssl)
    {
        Pedido p;
        if (lerPedido(ssl, p)) {
            CenarioSefaz c;
            {
                std::lock_guard<std::mutex> t(m);
                lerControle();
                c = cenario;
            }
            Resposta r = processar(p);
            int atraso;
            {
                std::lock_guard<std::mutex> t(m);
                atraso = atrasoMs;
                // a fault for the next requests only: then the authority answers again
                if (vezesRestantes > 0 && --vezesRestantes == 0) cenario = cenarioBase = CenarioSefaz::Normal;
            }
            if (c == CenarioSefaz::Lento) {
                std::unique_lock<std::mutex> t(m);
                espera.wait_for(t, std::chrono::milliseconds(atraso), [&] { return parar.load(); });
            }
            static const std::map<int, const char*> frases{{200, "OK"},
                                                           {400, "Bad Request"},
                                                           {405, "Method Not Allowed"},
                                                           {415, "Unsupported Media Type"},
                                                           {500, "Internal Server Error"}};
            auto fr = frases.find(r.http);
            QByteArray corpo = r.corpo;
            bool cortar = c == CenarioSefaz::Truncado || c == CenarioSefaz::Interrompido;
            QByteArray cab = "HTTP/1.1 " + QByteArray::number(r.http) + " " +
                             (fr == frases.end() ? "Error" : fr->second) + "\r\nContent-Type: " + r.tipo + "\r\n";
            if (c != CenarioSefaz::Truncado) cab += "Content-Length: " + QByteArray::number(corpo.size()) + "\r\n";
            cab += "Connection: close\r\n\r\n";
            if (cortar) corpo = corpo.left(corpo.size() / 2);
            if (!parar && EscreverTls(ssl, cab.constData(), size_t(cab.size())))
                EscreverTls(ssl, corpo.constData(), size_t(corpo.size()));
        }
    }
};

SefazSimulador::SefazSimulador(OpcoesSefazSim opcoes) : d(std::make_unique<Impl>())
{
    d->op = std::move(opcoes);
    d->log = &log;
    d->carregarEstado();
}

SefazSimulador::~SefazSimulador() { stop(); }

int SefazSimulador::start(int porta)
{
    if (rodando()) return d->escuta.porta();
    IniciarXmlSec();
    OpcoesEscutaTls tls;
    tls.endereco = d->op.endereco;
    tls.certificado = d->op.certificado;
    tls.chave = d->op.chave;
    tls.caClientes = d->op.caClientes;
    // without a CA any certificate will do (the demo store's is self-signed), but one is required
    tls.exigirCliente = true;
    tls.idSessao = "sefaz-sim";
    d->escuta.log = [this](const QString& linha) { d->registrar(linha); };
    d->parar = false;
    return d->escuta.iniciar(tls, porta, [this](SSL* ssl) { d->atender(ssl); });
}

void SefazSimulador::stop()
{
    if (!rodando()) return;
    {
        std::lock_guard<std::mutex> t(d->m);
        d->parar = true;
    }
    d->espera.notify_all();
    d->escuta.parar();
}

int SefazSimulador::porta() const { return d->escuta.porta(); }
bool SefazSimulador::rodando() const { return d->escuta.rodando(); }

void SefazSimulador::proximoEventoNaoVinculado()
{
    std::lock_guard<std::mutex> t(d->m);
    d->eventoNaoVinculado = true;
}

void SefazSimulador::cenario(CenarioSefaz c)
{
    std::lock_guard<std::mutex> t(d->m);
    d->cenario = d->cenarioBase = c;
    d->vezesRestantes = 0;
}

void SefazSimulador::cenario(CenarioSefaz c, int vezes)
{
    std::lock_guard<std::mutex> t(d->m);
    d->cenario = d->cenarioBase = c;
    d->vezesRestantes = vezes;
}

CenarioSefaz SefazSimulador::cenario() const
{
    std::lock_guard<std::mutex> t(d->m);
    return d->cenario;
}

void SefazSimulador::atrasoMs(int ms)
{
    std::lock_guard<std::mutex> t(d->m);
    d->atrasoMs = d->atrasoBase = ms;
}

void SefazSimulador::desvioRelogioSeg(qint64 segundos)
{
    std::lock_guard<std::mutex> t(d->m);
    d->desvioRelogioSeg = d->desvioBase = segundos;
}

void SefazSimulador::ncmInexistentes(const QStringList& ncm)
{
    std::lock_guard<std::mutex> t(d->m);
    d->ncmInexistentes = d->ncmBase = QSet<QString>(ncm.begin(), ncm.end());
}

void SefazSimulador::prazoCancelamentoMin(int minutos)
{
    std::lock_guard<std::mutex> t(d->m);
    d->prazoCancMin = minutos;
}

void SefazSimulador::autorizadaHa(const QString& chave, int minutos)
{
    std::lock_guard<std::mutex> t(d->m);
    auto it = d->notas.find(chave);
    if (it != d->notas.end()) it->second.autorizadaEm = QDateTime::currentDateTimeUtc().addSecs(-qint64(minutos) * 60);
}

std::optional<CenarioSefaz> SefazSimulador::cenarioPorNome(const QString& nome)
{
    for (int i = 0; i < int(std::size(NOMES_CENARIO)); ++i)
        if (nome.compare(QLatin1String(NOMES_CENARIO[i]), Qt::CaseInsensitive) == 0) return CenarioSefaz(i);
    return std::nullopt;
}

QString SefazSimulador::nomeCenario(CenarioSefaz c) { return QString::fromLatin1(NOMES_CENARIO[int(c)]); }

std::optional<SefazSimulador::Nota> SefazSimulador::nota(const QString& chave) const
{
    std::lock_guard<std::mutex> t(d->m);
    auto it = d->notas.find(chave);
    if (it == d->notas.end()) return std::nullopt;
    return it->second;
}

QByteArray SefazSimulador::ultimoPedido() const
{
    std::lock_guard<std::mutex> t(d->m);
    return d->ultimoPedido;
}
