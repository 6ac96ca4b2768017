#pragma once
// The demo store ready to issue NFC-e documents: a fresh demo database, the
// data module connected, a test certificate and CSC in the component, a
// fixed emission clock, and closed sales written as rows.
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <optional>

#include "CertTeste.h"
#include "TestDb.h"
#include "db/Query.h"
#include "fiscal/nfce/MontarNFCe.h"
#include "sale/TFormPrincipal.h"
#include "util/ScriptedOperator.h"

// A CSC and a certificate password that must never show up anywhere.
inline const char* kCscTeste = "CSCSECRETO0123456789ABCDEFGHIJ01";
inline const char* kSenhaTeste = "senha-do-certificado-9f3k";
// The key's numeric code the sales below keep, as if drawn before: the
// documents come out the same at every run.
inline const int kCodigoNumericoTeste = 52813907;

// One test certificate for the whole run: making an RSA key is the slow part.
inline const QString& PastaCertificadoTeste()
{
    static QTemporaryDir dir;
    static const bool feito = [] {
        CriarCertificadoTeste(dir.filePath("loja.pfx"), 0xABC, 365, kSenhaTeste,
                              "VELMORA COMERCIO DE ALIMENTOS LTDA:12345678000195");
        return true;
    }();
    (void)feito;
    static const QString pasta = dir.path();
    return pasta;
}

inline QDateTime MomentoTeste() { return QDateTime(QDate(2025, 3, 14), QTime(10, 30, 0), QTimeZone(-3 * 3600)); }

struct LojaNFCe {
    TestDb db{TestDb::Modelo::Demo};
    QTemporaryDir dir;
    Contexto ctx;
    TDM dm{ctx};
    TFormPrincipal form{ctx, dm};
    ScriptedOperator op;
    ScopedOperatorPort porta{op};
    Connection sql;   // the test's own look at the database

    LojaNFCe()
    {
        ctx.pastaPrograma = dir.path();
        ctx.CodigoLojaLogada = 1;
        ctx.CodigoPDVLogado = 1;
        ctx.NumeroPDVLogado = "001";
        ctx.CodigoOperadLogado = 1;
        db.conectar(dm.FDConnection1);
        db.conectar(sql);
        dm.AbrirDatasets();
        ComponenteNFCe& nfe = dm.ACBrNFe1;
        nfe.certificado = CertificateStore(PastaCertificadoTeste()).porNumeroSerie("ABC");
        nfe.Configuracoes.uf = "SP";
        nfe.Configuracoes.ambiente = 2;
        nfe.Configuracoes.idCSC = "000001";
        nfe.Configuracoes.csc = kCscTeste;
        nfe.Configuracoes.pastaSchemas = NFCE_FONTES "/schemas";
        nfe.Configuracoes.arquivoQrCode = NFCE_FONTES "/qrcode-urls.json";
        AgoraNFCe = [] { return MomentoTeste(); };
    }
    ~LojaNFCe() { AgoraNFCe = [] { return QDateTime::currentDateTime(); }; }

    Variante valor(const QString& s, const Parametro& p = {}) { return EncontraValor(sql, s, p); }
    void exec(const QString& s, const Parametro& p = {}) { ExecutaQuery(sql, s, p); }

    // A closed sale; customer clicod >= 1 copies the customer's row.
    int venda(int opnf = 214, int clicod = 0, const QString& cnpjcpf = "NAO OBTIDO", int numero = 1)
    {
        const int cupcod = valor("select nextval('cupom_cupcod_seq')").toInt();
        exec("insert into cupom (cupcod, cuplojacod, cuppdvcod, cuppdvnum, cupnum, cupserie, cupsta, "
             "cupsefazsituacao, cupopnfcod, cupoperadcod, cupinihorario, cupfimhorario, cupclicod, cupclicnpjcpf, "
             "cuptotal, cuppago, cuptroco, cupdesc, cupcnf) "
             "values (:0, 1, 1, '001', :1, 1, 'FECHADO', 'NAO ENVIADO', :2, 1, now(), now(), :3, :4, 0, 0, 0, 0, :5)",
             {cupcod, numero, opnf, clicod, cnpjcpf, kCodigoNumericoTeste});
        if (clicod >= 1)
            exec("update cupom set cupclicnpjcpf=clicnpjcpf, cupclides=clides, cupclifan=clifan, "
                 "cupclicontrib=clicontrib, cupclifone=clifone, cupclicep=clicep, cupclirua=clirua, "
                 "cupcliendernum=cliendernum, cupcliendercompl=cliendercompl, cupclibai=clibai, cupclimun=climun, "
                 "cupclimuncod=climuncod, cupcliuf=cliuf from cli where clicod=:0 and cupcod=:1",
                 {clicod, cupcod});
        return cupcod;
    }

    // One line of product procod (unit packaging) as the sale screen writes
    // it: the list price unless vlven is given; a discount marks the line.
    // (Statement markers bind in the order they first appear.)
    void item(int cupom, int procod, const char* qt = "1", const char* vlven = nullptr, bool desconto = false,
              std::optional<QString> codbar = {})
    {
        const Variante p = valor(
            "select procodbar, prodes, proun, provl, proncm, tribcfopcod, tribcsosncod, tribicms, tribcst, "
            "tribpercredbcicms, procstpiscofinscod, procest, trib_ben_cbenef "
            "from pro join trib on protribcod=tribcod where procod=:0 and proembcod=1",
            procod);
        const Decimal q = *Decimal::parse(qt);
        const Decimal tab = p[3].toDecimal();
        const Decimal ven = vlven ? *Decimal::parse(vlven) : tab;
        const Decimal total = (ven * q).round(2);
        const Decimal aliq = p[7].toDecimal(), reducao = p[9].toDecimal();
        const Decimal base = reducao > Decimal() ? reducao * total / Decimal(100) : aliq > Decimal() ? total : Decimal();
        const Decimal vlicms = aliq * base / Decimal(100);
        Decimal aliqPis, aliqCofins, vlPis, vlCofins;
        if (p[10].toString() == "01") {
            aliqPis = Decimal::fromRaw(6500);
            aliqCofins = Decimal(3);
            vlPis = (aliqPis * base / Decimal(100)).truncate(2);
            vlCofins = (aliqCofins * base / Decimal(100)).truncate(2);
        }
        exec("insert into item (itemcod, itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemcadhorario, itemseq, "
             "itemcodbar, itemprocod, itemproembcod, itemprodes, itemproun, itemqt, itemvltab, itemvlven, "
             "itemvltotal, itemncm, itemtribcfopcod, itemtribcsosncod, itemtribaliqicms, itemtribpercredbcicms, "
             "itemtribcst, itemtribcstpiscofinscod, itemtribbcicms, itemtribvlicms, itemtribvloutros, "
             "itemtribaliqpis, itemtribvlpis, itemtribaliqcofins, itemtribvlcofins, itemcest, item_ben_cbenef, "
             "itemdeschorario) "
             "select nextval('item_itemcod_seq'), 1, 1, cupopnfcod, cupcod, now(), "
             "(select count(*)+1 from item where itemcupcod=cupcod), :1, :2, 1, :3, :4, :5, :6, :7, :8, :9, "
             ":10, :11, :12, :13, :14, :15, :16, :17, 0, :18, :19, :20, :21, :22, :23, "
             "case when :24 then now() end from cupom where cupcod=:0",
             {codbar ? Value(*codbar) : p[0], procod, p[1], p[2], q, tab, ven, total, p[4], p[5], p[6], aliq, reducao,
              p[8], p[10], base, vlicms, aliqPis, vlPis, aliqCofins, vlCofins, p[11], p[12], desconto, cupom});
        exec("update cupom set cuptotal=cuptotal+:0 where cupcod=:1", {total, cupom});
    }

    // One payment row, with the card fields of a TEF or POS payment.
    void pag(int cupom, const QString& findes, const char* pago, const char* troco = "0", const QString& rede = {},
             const QString& cnpj = {}, const QString& bandeira = {}, const QString& autorizacao = {})
    {
        const Decimal vPago = *Decimal::parse(pago), vTroco = *Decimal::parse(troco);
        exec("insert into pag (pagcod, paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagcadhorario, pagseq, pagvalor, "
             "pagpago, pagtroco, pagfincod, pagfindes, pagcobcod, pagplpgcod, pagtefcnpj, pagteftband, pagtefcaut, "
             "pagtefnsu, pagtefrede) "
             "select nextval('pag_pagcod_seq'), 1, 1, cupopnfcod, cupcod, now(), "
             "(select count(*)+1 from pag where pagcupcod=cupcod), :1, :2, :3, "
             "coalesce((select min(fincod) from fin where findes=:4), 1), :5, 1, 1, :6, :7, :8, '123456', :9 "
             "from cupom where cupcod=:0",
             {vPago - vTroco, vPago, vTroco, findes, findes, cnpj, bandeira, autorizacao, rede, cupom});
        exec("update cupom set cuppago=cuppago+:0, cuptroco=cuptroco+:1 where cupcod=:2", {vPago, vTroco, cupom});
    }
};
