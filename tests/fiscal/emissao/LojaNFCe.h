#pragma once
// The demo store ready to issue NFC-e documents: a fresh demo database, the
// data module connected, a test certificate and CSC in the component, a
// fixed emission clock, and closed sales written as rows.
#include <QTimeZone>
#include <optional>

#include "Terminal.h"
#include "fiscal/nfce/MontarNFCe.h"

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

struct LojaNFCe : PdvTeste {
    LojaNFCe()
    {
        entrar();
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

    void exec(const QString& s, const Parametro& p = {}) { ExecutaQuery(sql, s, p); }

    // A closed sale; customer clicod >= 1 copies the customer's row.
    int venda(int opnf = 214, int clicod = 0, const QString& cnpjcpf = "NAO OBTIDO", int numero = 1)
    {
        const int cupcod = InserirCupom(sql, {.opnf = opnf, .total = 0, .pago = 0, .troco = 0, .desc = 0,
                                              .pdvnum = "001", .numero = numero, .serie = 1, .sefaz = "NAO ENVIADO",
                                              .clicod = clicod, .clicnpjcpf = cnpjcpf, .cnf = kCodigoNumericoTeste,
                                              .fechadoAgora = true});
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
    void item(int cupom, int procod, const char* qt = "1", const char* vlven = nullptr, bool desconto = false,
              std::optional<QString> codbar = {})
    {
        const Variante p = valor(
            "select procodbar, prodes, proun, provl, proncm, tribcfopcod, tribcsosncod, tribicms, tribcst, "
            "tribpercredbcicms, procstpiscofinscod, procest, trib_ben_cbenef "
            "from pro join trib on protribcod=tribcod where procod=:0 and proembcod=1",
            procod);
        const Decimal q = D(qt);
        const Decimal tab = p[3].toDecimal();
        const Decimal ven = vlven ? D(vlven) : tab;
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
        const Variante k =
            valor("select cupopnfcod, (select count(*)+1 from item where itemcupcod=cupcod) from cupom where cupcod=:0",
                  cupom);
        InserirItem(sql, {.cupom = cupom, .seq = k[1], .opnf = k[0], .registradoAgora = true,
                          .codbar = codbar ? Value(*codbar) : p[0], .procod = procod, .proembcod = 1, .prodes = p[1],
                          .proun = p[2], .qt = q, .vltab = tab, .vlven = ven, .vltotal = total, .ncm = p[4],
                          .cfop = p[5], .csosn = p[6], .aliqicms = aliq, .percredbcicms = reducao, .cst = p[8],
                          .cstpiscofins = p[10], .bcicms = base, .vlicms = vlicms, .vloutros = 0,
                          .aliqpis = aliqPis, .vlpis = vlPis, .aliqcofins = aliqCofins, .vlcofins = vlCofins,
                          .cest = p[11], .cbenef = p[12], .desconto = desconto});
        exec("update cupom set cuptotal=cuptotal+:0 where cupcod=:1", {total, cupom});
    }

    // One payment row, with the card fields of a TEF or POS payment.
    void pag(int cupom, const QString& findes, const char* pago, const char* troco = "0", const QString& rede = {},
             const QString& cnpj = {}, const QString& bandeira = {}, const QString& autorizacao = {})
    {
        const Decimal vPago = D(pago), vTroco = D(troco);
        const Variante k = valor("select coalesce((select min(fincod) from fin where findes=:0), 1), cupopnfcod, "
                                 "(select count(*)+1 from pag where pagcupcod=cupcod) from cupom where cupcod=:1",
                                 {findes, cupom});
        InserirPagamento(sql, {.cupom = cupom, .opnf = k[1], .seq = k[2], .valor = vPago - vTroco, .pago = vPago,
                               .troco = vTroco, .fincod = k[0], .findes = findes, .tefcnpj = cnpj,
                               .teftband = bandeira, .tefcaut = autorizacao, .tefnsu = "123456", .tefrede = rede});
        exec("update cupom set cuppago=cuppago+:0, cuptroco=cuptroco+:1 where cupcod=:2", {vPago, vTroco, cupom});
    }
};
