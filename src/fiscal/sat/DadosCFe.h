#pragma once
// The CF-e (the SAT's electronic fiscal coupon) as data: what the
// application sends (the sale data, "dadosVenda") and what the device adds
// when it issues the coupon (identification, totals, QR-code signature,
// XML signature). The same model reads both; the sale data is written with
// the application's tags only.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <vector>

#include "util/Decimal.h"

struct ItemCFe {
    int nItem = 0;
    // prod
    QString cProd, cEAN, xProd, NCM, CFOP, uCom;
    Decimal qCom, vUnCom, vDesc, vOutro;
    QString indRegra = QStringLiteral("A");   // A rounds, T truncates the item value
    Decimal vProd, vItem;                      // filled by the device
    // imposto
    Decimal vItem12741;                        // approximate tax (law 12.741)
    int Orig = 0;
    QString CST, CSOSN;                        // the ICMS group follows the one given
    Decimal pICMS, vICMS;
    QString PIS_CST;
    Decimal PIS_vBC, pPIS, vPIS;               // pPIS as a fraction (0.0165)
    QString COFINS_CST;
    Decimal COFINS_vBC, pCOFINS, vCOFINS;
};

// The item's unit price, rule and discount so that the device, multiplying
// the quantity by the unit price as sent (at most three decimals) and cutting
// to cents, comes to exactly `liquido`: the unit price is the list price when
// it fits, else the list value's price per unit rounded up, and whatever the
// product comes above `liquido` is the item's discount.
void AjustarValoresItem(ItemCFe& it, Decimal vltab, Decimal bruto, Decimal liquido);
// What the device makes of quantity x unit price under rule "T".
Decimal ValorProdutoTruncado(Decimal qCom, Decimal vUnCom);

struct PagamentoCFe {
    QString cMP;   // 01 cash ... 99 other
    Decimal vMP;
    QString cAdmC;
};

class DadosCFe {
public:
    // infCFe
    QString Id;                 // "CFe" + 44 digits, once issued
    QString versao, versaoDadosEnt = QStringLiteral("0.07"), versaoSB;
    // ide
    int cUF = 0, cNF = 0, nCFe = 0, cDV = 0, tpAmb = 0;
    QString mod, nserieSAT;
    QDate dEmi;
    QTime hEmi;
    QString CNPJ;               // software house
    QString signAC;
    QString assinaturaQRCODE;
    int numeroCaixa = 0;
    // emit
    QString emitCNPJ, emitIE, emitIM, emitxNome, emitxFant;
    QString emitxLgr, emitnro, emitxCpl, emitxBairro, emitxMun, emitCEP;
    int cRegTrib = 0;
    int cRegTribISSQN = 0;      // 0: not sent
    QString indRatISSQN;
    // dest
    QString destCNPJ, destCPF, destxNome;
    // entrega
    QString xLgr, nro, xCpl, xBairro, xMun, UF;
    std::vector<ItemCFe> det;
    // total
    Decimal vICMS, vProd, vDesc, vPIS, vCOFINS, vOutro, vCFe;
    Decimal vDescSubtot, vAcresSubtot, vCFeLei12741;
    // pgto
    std::vector<PagamentoCFe> pgto;
    Decimal vTroco;
    QString infCpl;
    // the device's XML signature
    QString DigestValue;

    // The 44 digits of Id (empty before the device issued it).
    QString chave() const;
    bool emitido() const { return !Id.isEmpty(); }
    // A blank document.
    void Limpar();

    // The sale data: the application's tags only (CFe/infCFe@versaoDadosEnt,
    // ide CNPJ/signAC/numeroCaixa, emit, dest, entrega, det, total, pgto,
    // infAdic), UTF-8, no declaration. Amounts with the layout's decimals.
    QByteArray GerarXML(bool apenasTagsAplicacao = true) const;
    // Reads a sale data XML or an issued coupon; the text is kept as it is
    // (an issued coupon is signed) and AsXMLString gives it back unchanged.
    // Throws ErroSAT(DadosInvalidos) on text that is not a CF-e.
    void SetXMLString(const QByteArray& xml);
    // The text loaded, else the sale data of the fields.
    QByteArray AsXMLString() const;

    // What the extract's QR code carries: key|dEmi hEmi|vCFe|consumer|signature.
    QString DadosQRCode() const;

private:
    QByteArray xmlCarregado_;
};

// The cancellation document: the data the application sends for
// CancelarUltimaVenda and, once accepted, the cancellation coupon the
// device returned.
class DadosCFeCanc {
public:
    QString chCanc;             // "CFe" + 44 digits of the sale cancelled
    QString CNPJ, signAC;       // software house
    int numeroCaixa = 0;
    QString destCNPJ, destCPF;
    // the cancellation coupon
    QString Id;                 // "CFe" + 44 digits of the cancellation
    QDate dEmi;                 // of the cancellation
    QTime hEmi;
    QDate dEmiVenda;            // of the sale cancelled
    QTime hEmiVenda;
    int nCFe = 0, tpAmb = 0;
    QString nserieSAT, assinaturaQRCODE, DigestValue;
    QString emitCNPJ, emitIE, emitIM, emitxNome, emitxFant;
    QString emitxLgr, emitnro, emitxCpl, emitxBairro, emitxMun, emitCEP;
    Decimal vCFe;

    QString chave() const;
    void Limpar();
    // The cancellation data (CFeCanc with chCanc, ide, empty emit, dest and total).
    QByteArray GerarXML() const;
    void SetXMLString(const QByteArray& xml);
    QByteArray AsXMLString() const;
    QString DadosQRCode() const;

private:
    QByteArray xmlCarregado_;
};

// True when the text is a cancellation coupon (root CFeCanc).
bool EhCFeCanc(const QByteArray& xml);
