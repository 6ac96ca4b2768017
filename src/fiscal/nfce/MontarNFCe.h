#pragma once
// Writes the unsigned NFC-e (model 65, layout 4.00) from the values of one
// sale, already translated to the standard's codes. The sale screen fills
// DadosNFCe from the database; the component signs, adds the QR code and
// validates what this writes.
#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

#include "util/Decimal.h"

struct ItemDadosNFCe {
    int nItem = 0;
    QString cProd, codbar, xProd, NCM, CFOP, uCom, CEST, cBenef;
    Decimal qCom;
    Decimal vProd;        // the line's value in cents
    // the unit price as sold, when quantity x it gives vProd; zero: vProd
    // over the quantity, to ten decimals
    Decimal vUnCom;
    Decimal vDesc, vOutro;
    // ICMS: the CST group under CRT 3, the CSOSN group under CRT 1
    QString CST, CSOSN;
    Decimal vBC, pICMS, vICMS, pRedBC;
    // PIS and COFINS share the situation and the base
    QString CSTPisCofins;
    Decimal vBCPisCofins, pPIS, vPIS, pCOFINS, vCOFINS;
};

struct PagDadosNFCe {
    QString tPag;
    QString xPag;         // the tender's name, written for tPag 99
    Decimal vPag;
    // card group (tPag 03 / 04)
    int tpIntegra = 0;    // 0: no card group
    QString CNPJ, tBand, cAut;
};

struct DadosNFCe {
    // ide
    int cUF = 0;
    int cNF = 0;
    QString natOp;
    int serie = 0;
    int nNF = 0;
    QDateTime dhEmi;
    bool offline = false;         // tpEmis 9 with dhCont and xJust
    QDateTime dhCont;
    QString xJust;
    int cMunFG = 0;
    int tpAmb = 2;
    // emit
    QString CNPJ, IE, xNome, xFant;
    QString fone, CEP, xLgr, nro, xCpl, xBairro, xMun, UF;
    int cMun = 0;
    int CRT = 3;
    // dest (none when both CNPJ and CPF are empty)
    QString destCNPJ, destCPF, destxNome;
    int indIEDest = 9;
    bool enderDest = false;
    QString destFone, destCEP, destxLgr, destNro, destxCpl, destxBairro, destxMun, destUF;
    int destcMun = 0;
    std::vector<ItemDadosNFCe> itens;
    // total/ICMSTot
    Decimal vBC, vICMS, vProd, vDesc, vPIS, vCOFINS, vOutro, vNF;
    std::vector<PagDadosNFCe> pag;
    Decimal vTroco;
    QString infCpl;               // lines separated by CR LF
};

// The program's name and version in ide/verProc.
extern const char* const kVerProc;

// The clock of the emission time (dhEmi, dhCont); tests fix it.
extern std::function<QDateTime()> AgoraNFCe;

// The unsigned NFe element ("<NFe xmlns=...><infNFe Id=... versao="4.00">...")
// and its access key. Throws ErroNFCe naming the field when a value can
// never make a valid document (store CNPJ, state code, an item's NCM...).
struct NFCeMontada {
    QByteArray xml;
    QString chave;
};
NFCeMontada MontarNFCe(const DadosNFCe& d);

// Text of a date-time as the layout writes it: "2024-05-02T10:11:12-03:00".
QString DataHoraNFe(const QDateTime& dh);
// Amounts as the layout writes them: "12.30"; rates "18.00" / "0.6500"
// without zeros past the second decimal; unit prices (vProd / qCom, qCom
// not 0) up to ten decimals, ties away from zero.
QString Valor2(Decimal v);
QString Aliquota(Decimal v);
QString Quantidade(Decimal v);
QString ValorUnitario(Decimal vProd, Decimal qCom);
