// The NFC-e of a closed sale: the operation conversion, the reuse of the
// stored document, and a fresh build from the sale rows.
#include "fiscal/emissao/CarregarNFCe.h"

#include <QStringList>

#include "db/Query.h"
#include "fiscal/nfce/ComponenteNFCe.h"
#include "fiscal/nfce/MontarNFCe.h"
#include "fiscal/nfce/TabelasNFCe.h"
#include "fiscal/emissao/EmissaoNFCe.h"
#include "fiscal/emissao/Registro.h"
#include "util/Arredondar.h"
#include "util/Formatos.h"

namespace {
const QString kCRLF = QStringLiteral("\r\n");
}  // namespace

QString SqlCabecalhoFiscal(int cupom, bool contingencia)
{
    QStringList l{
        "select",
        "empcod,",
        "empcnpj,",
        "empie,",
        "empdes,",
        "empfan,",
        "empfone,",
        "empcep,",
        "emprua,",
        "empendernum,",
        "empendercompl,",
        "empbai,",
        "empmun,",
        "empmuncod,",
        "empuf,",
        "empufcod,",
        "empregtrib,",
        "cupom.*,",
        "trunc(t_vProd,2) as t_vProd,",
        "t_vBCICMS,",
        "t_vICMS,",
        "t_vPIS,",
        "t_vCOFINS,",
        "t_vOutros,",
        "t_vDesc,",
        "vlvenda as vNF,",
        "round(vlimpostofederal,2) as vlimpostofederal,",
        "round(vlimpostoestadual,2) as vlimpostoestadual,",
        "round(vlimpostofederal/t_vProd*100,2) as percimpostofederal,",
        "round(vlimpostoestadual/t_vProd*100,2) as percimpostoestadual,",
        "opnfdes",
        "from cupom",
        "join emp on cuplojacod=empcod",
        "join opnf on cupopnfcod=opnfcod",
        "join (",
        "select itemcupcod,",
        "round(sum(itemvltotal*(coalesce(nacionalfederal,10)+coalesce(estadual,0)+coalesce(municipal,0))/100),2) as "
        "vlimposto,",
        "round(sum(itemvltotal*(coalesce(nacionalfederal,10))/100),2) as vlimpostofederal,",
        "round(sum(itemvltotal*(coalesce(estadual,0))/100),2) as vlimpostoestadual,",
        "sum(round(case when itemdeschorario is null and cupdeschorario is null then itemvlven else itemvltab "
        "end*itemqt,2)) as t_vProd,",
        contingencia ? "sum(round(itemvlven*itemqt,2)) as vlvenda,"
                     : "sum(round(case when itemdeschorario is null and cupdeschorario is null then itemvlven else "
                       "itemvltab end*itemqt,2)) as vlvenda,",
        "sum(round(itemtribbcicms,2)) as t_vBCICMS,",
        "sum(round(itemtribvlicms,2)) as t_vICMS,",
        "sum(round(itemtribvlpis,2)) as t_vPIS,",
        contingencia ? "sum(trunc(itemtribvlcofins,2)) as t_vCOFINS," : "sum(round(itemtribvlcofins,2)) as t_vCOFINS,",
        "sum(itemtribvloutros) as t_vOutros,",
        "case when sum((case when itemdeschorario is null and cupdeschorario is null then itemvlven else itemvltab "
        "end-itemvlven)*itemqt)>0 then sum((itemvltab-itemvlven)*itemqt) else 0 end as t_vDesc",
        "from item",
        "join cupom on cupcod=itemcupcod",
        "left join ibpt on itemncm = lpad(codigo,8,'0') and ex is null",
        "where itemcanchorario is null",
        "group by itemcupcod",
        ") as item on cupcod=itemcupcod",
        "where cupcod=" + QString::number(cupom)};
    return l.join('\n');
}

QString SqlItensFiscal(int cupom)
{
    return QStringList{
        "select",
        "*,",
        "case when (select empenviarcodbarsefaz from emp)='N' then '' when length(itemcodbar)<13 then '' else "
        "substr(itemcodbar,1,14)  end  as codbar,",
        "round((case when itemdeschorario is null and cupdeschorario is null then itemvlven else itemvltab "
        "end*itemqt),4) as vlpro,",
        "round(itemtribbcicms,2) as bcicms,",
        "round(itemtribvlicms,2) as vlicms,",
        "case when ((case when itemdeschorario is null and cupdeschorario is null then itemvlven else itemvltab "
        "end-itemvlven)*itemqt)>0 then ((itemvltab-itemvlven)*itemqt) else 0 end as vldesc,",
        "ROW_NUMBER() OVER (ORDER BY 1) seq",
        "from item",
        "join cupom on cupcod=itemcupcod",
        "where itemcanchorario is null and itemcupcod=" + QString::number(cupom),
        "order by seq"}
        .join('\n');
}

QString SqlPagamentosFiscal(int cupom, bool contingencia)
{
    return QStringList{contingencia ? "select pagfindes,pagvalor,pagpago,pagtroco,translate(pagtefcnpj,'/.-','') as  "
                                      "pagtefcnpj ,pagteftband,pagtefcaut,pagtefnsu,pagtefrede"
                                    : "select pagfindes,pagvalor,pagpago,pagtroco,translate(pagtefcnpj,'/.-','') as "
                                      "pagtefcnpj,pagteftband,pagtefcaut,pagtefnsu,pagtefrede",
                       "from pag", "where pagcanchorario is null and pagcupcod=" + QString::number(cupom)}
        .join('\n');
}

namespace {
// A column of a result row by name.
struct Linha {
    const Result& r;
    int i;
    Value v(const char* nome) const
    {
        const int c = r.colIndex(nome);
        if (c < 0) throw ErroNFCe(QString("Coluna %1 ausente na consulta da NFC-e").arg(nome).toStdString());
        return r.value(i, c);
    }
    QString s(const char* nome) const { return v(nome).toString().trimmed(); }
    Decimal d(const char* nome) const { return v(nome).toDecimal(); }
    int n(const char* nome) const
    {
        const Value x = v(nome);
        if (x.tipo() == Value::Tipo::Texto) return x.toString().trimmed().toInt();
        return x.toInt();
    }
};

QString somenteDigitos(const QString& s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit()) r += c;
    return r;
}

QString complementoPDV(TDM& dm)
{
    const Dataset* pdv = dm.FDQueryPDV.get();
    if (pdv && pdv->active() && pdv->hasField("pdv_inf_compl")) return pdv->field("pdv_inf_compl").toString();
    return EncontraValor(dm.FDConnection1, "select pdv_inf_compl from pdv").toString();
}

void preencherCabecalho(const Linha& h, const ConfigNFCe& cfg, const VarianteNFCe& v, DadosNFCe& d)
{
    const QDateTime agora = AgoraNFCe();
    d.cUF = h.n("empufcod");
    d.natOp = h.s("opnfdes");
    d.serie = h.n("cupserie");
    d.nNF = h.n("cupnum");
    d.dhEmi = agora;
    d.offline = v.offline;
    if (v.offline) {
        d.xJust = QStringLiteral("EMISSOR SEM INTERNET");
        d.dhCont = agora;
    }
    d.cMunFG = h.n("empmuncod");
    d.tpAmb = cfg.ambiente;

    d.CNPJ = h.s("empcnpj");
    d.IE = h.s("empie");
    d.xNome = h.s("empdes");
    d.xFant = h.s("empfan");
    d.fone = h.s("empfone");
    d.CEP = h.s("empcep");
    d.xLgr = h.s("emprua");
    d.nro = h.s("empendernum");
    d.xCpl = h.s("empendercompl");
    d.xBairro = h.s("empbai");
    d.cMun = h.n("empmuncod");
    d.xMun = h.s("empmun");
    d.UF = h.s("empuf");
    d.CRT = h.s("empregtrib") == "SN" ? 1 : 3;

    const QString doc = somenteDigitos(h.s("cupclicnpjcpf"));
    if (h.n("cupclicod") >= 1) {
        (doc.size() == 14 ? d.destCNPJ : d.destCPF) = doc;
        d.destxNome = h.s("cupclides");
        d.indIEDest = h.s("cupclicontrib") == "S" ? 1 : 9;
        d.destFone = h.s("cupclifone");
        d.destCEP = h.s("cupclicep");
        d.destxLgr = h.s("cupclirua");
        d.destNro = QStringLiteral("1");
        d.destxCpl = h.s("cupcliendercompl");
        d.destxBairro = h.s("cupclibai");
        d.destcMun = h.n("cupclimuncod");
        d.destxMun = h.s("cupclimun");
        d.destUF = h.s("cupcliuf");
        // the address is optional on an NFC-e: without a street or a city
        // code it could only make the document invalid
        d.enderDest = !d.destxLgr.isEmpty() && QString::number(d.destcMun).size() == 7;
    } else if (h.s("cupclicnpjcpf") != "NAO OBTIDO" && !doc.isEmpty()) {
        (doc.size() == 14 ? d.destCNPJ : d.destCPF) = doc;
        d.indIEDest = 9;
    }

}

// The totals are the sums of the items as written, and the document's total
// is what they make: the authority checks exactly these sums.
void totalizar(DadosNFCe& d)
{
    d.vBC = d.vICMS = d.vProd = d.vDesc = d.vPIS = d.vCOFINS = d.vOutro = Decimal();
    for (const ItemDadosNFCe& it : d.itens) {
        d.vBC += it.vBC;
        d.vICMS += it.vICMS;
        d.vProd += it.vProd;
        d.vDesc += it.vDesc;
        d.vPIS += it.vPIS;
        d.vCOFINS += it.vCOFINS;
        d.vOutro += it.vOutro;
    }
    d.vNF = d.vProd - d.vDesc + d.vOutro;
}

ItemDadosNFCe item(const Linha& l)
{
    ItemDadosNFCe it;
    it.nItem = l.n("seq");
    it.cProd = l.s("itemprocod");
    it.codbar = l.s("codbar");
    it.xProd = l.s("itemprodes");
    it.NCM = l.s("itemncm");
    it.CFOP = l.v("itemtribcfopcod").isNull() ? QString() : l.s("itemtribcfopcod");
    it.uCom = l.s("itemproun");
    it.qCom = l.d("itemqt");
    const ValoresLinhaFiscal v = ValoresLinha(l.r, l.i);
    it.vProd = v.bruto;
    it.vDesc = v.desconto;
    // the shelf price, where it multiplies out to the line's value
    const Decimal vltab = l.d("itemvltab");
    if (vltab > Decimal() && ValorLinha(it.qCom, vltab) == it.vProd) it.vUnCom = vltab;
    it.vOutro = ArredondarMoeda(l.d("itemtribvloutros"));
    it.CEST = l.s("itemcest");
    it.cBenef = l.s("item_ben_cbenef");
    it.CST = CstIcms(l.n("itemtribcst"));
    it.CSOSN = CsosnIcms(l.n("itemtribcsosncod"));
    it.vBC = ArredondarMoeda(l.d("itemtribbcicms"));
    it.pICMS = l.d("itemtribaliqicms");
    it.vICMS = ArredondarMoeda(l.d("itemtribvlicms"));
    it.pRedBC = l.d("itemtribpercredbcicms");
    it.CSTPisCofins = CstPisCofins(l.n("itemtribcstpiscofinscod"));
    it.vBCPisCofins = l.d("itemtribbcicms");
    it.pPIS = l.d("itemtribaliqpis");
    it.vPIS = ArredondarMoeda(l.d("itemtribvlpis"));
    it.pCOFINS = l.d("itemtribaliqcofins");
    it.vCOFINS = ArredondarMoeda(l.d("itemtribvlcofins"));
    return it;
}

// The key's numeric code: drawn once per sale and kept in cupom.cupcnf, so the
// document built again later has the same key. A code kept by a version that
// did not check it, or that a new number made invalid, is drawn again.
int codigoNumerico(Connection& c, const Linha& h, int cupom, int nNF)
{
    if (h.r.colIndex("cupcnf") < 0)
        throw ErroNFCe("Coluna cupom.cupcnf ausente: aplique a instalação do banco (src/db/install/060_cnf.sql)");
    const Value guardado = h.v("cupcnf");
    if (!guardado.isNull() && CodigoNumericoValido(guardado.toInt(), nNF)) return guardado.toInt();
    const int cNF = SortearCodigoNumerico(nNF);
    ExecutaQuery(c, "update cupom set cupcnf=:0 where cupcod=:1", {cNF, cupom});
    return cNF;
}

PagDadosNFCe pagamento(const Linha& l, const VarianteNFCe& v)
{
    PagDadosNFCe p;
    const QString fin = l.s("pagfindes");
    p.tPag = v.contingenciaEnvio && fin == "VOUCHER" ? QStringLiteral("99") : TipoPagamento(fin);
    p.xPag = fin;
    p.vPag = l.d("pagpago");
    if (PagamentoComCartao(p.tPag)) {
        if (l.s("pagtefrede") == "POS") {
            p.tpIntegra = 2;
        } else {
            p.tpIntegra = 1;
            p.CNPJ = l.s("pagtefcnpj");
            p.tBand = BandeiraCartao(l.s("pagteftband")).value_or(QString());
            p.cAut = l.s("pagtefcaut");
        }
    }
    return p;
}
}  // namespace

ValoresLinhaFiscal ValoresLinha(Decimal qt, Decimal vltab, Decimal vltotal, bool comDesconto)
{
    ValoresLinhaFiscal v;
    v.liquido = ArredondarMoeda(vltotal);
    v.bruto = v.liquido;
    if (comDesconto) {
        const Decimal lista = ValorLinha(qt, vltab);
        if (lista > v.liquido) v.bruto = lista;
    }
    v.desconto = v.bruto - v.liquido;
    return v;
}

ValoresLinhaFiscal ValoresLinha(const Result& itens, int linha)
{
    const Linha l{itens, linha};
    const bool comDesconto = !l.v("itemdeschorario").isNull() || !l.v("cupdeschorario").isNull();
    return ValoresLinha(l.d("itemqt"), l.d("itemvltab"), l.d("itemvltotal"), comDesconto);
}

QString InfCplFiscal(TDM& dm, const Result& cab)
{
    const Linha h{cab, 0};
    return "PDV: " + h.s("cuppdvnum") + " Op: " + h.s("cupoperadcod") + kCRLF + complementoPDV(dm).trimmed() + kCRLF +
           "B1 B-60-Sl.240 Credito-Lei 4159/08" + kCRLF + "Val aprox Trib Fed R$ " +
           FormatFloat("#,##0.00", h.d("vlimpostofederal")) + " (" + FormatFloat("#,##0.00", h.d("percimpostofederal")) +
           "%)" + kCRLF + "Val aprox Trib Est R$ " + FormatFloat("#,##0.00", h.d("vlimpostoestadual")) + " (" +
           FormatFloat("#,##0.00", h.d("percimpostoestadual")) + "%)" + kCRLF + "Fonte: IBPT" + kCRLF + kCRLF;
}

void ConverterOperacaoNFCe(Connection& c, int cupom)
{
    const QString sta =
        EncontraValor(c, "select opnfsta from cupom join opnf on cupopnfcod=opnfcod where cupcod=:0", cupom)
            .toString()
            .trimmed();
    if (sta != "G") return;
    // one transaction: a failure leaves the sale, its number and its rows as they were
    Transaction t(c);
    auto operacaoFiscal = [&] {
        const int op = EncontraValor(c, "select opnfcod from opnf where opnfsta='GC'").toInt();
        if (op <= 0) throw ErroNFCe("Operação fiscal de cupom (opnf com opnfsta 'GC') não cadastrada");
        return op;
    };
    operacaoFiscal();
    const Variante numero = EncontraValor(c, "select coalesce(pdvseqnf,0)+1,pdvserienf from pdv");
    ExecutaQuery(c, "update pdv set pdvseqnf=coalesce(pdvseqnf,0)+1");
    ExecutaQuery(c, "update cupom set cupnum=:0, cupserie=:1, cupopnfcod=:2 where cupcod=:3",
                 {numero[0], numero[1], operacaoFiscal(), cupom});
    ExecutaQuery(c, "update item set itemopnfcod=:0 where itemcupcod=:1", {operacaoFiscal(), cupom});
    ExecutaQuery(c, "update pag set pagopnfcod=:0 where pagcupcod=:1", {operacaoFiscal(), cupom});
    ExecutaQuery(c, "update parc set parcopnfcod=:0 where parccupcod=:1", {operacaoFiscal(), cupom});
    t.commit();
}

void GerarNFCe(TDM& dm, int cupom, const VarianteNFCe& variante)
{
    Connection& c = dm.FDConnection1;
    ComponenteNFCe& nfe = dm.ACBrNFe1;

    const Result cab = sql_OpenQuery(c, SqlCabecalhoFiscal(cupom, variante.contingenciaEnvio));
    const Result itens = sql_OpenQuery(c, SqlItensFiscal(cupom));
    const Result pags = sql_OpenQuery(c, SqlPagamentosFiscal(cupom, variante.contingenciaEnvio));
    if (cab.rows() == 0)
        throw ErroNFCe(QString("Venda %1 sem itens válidos ou sem loja/operação fiscal: NFC-e não gerada")
                           .arg(cupom)
                           .toStdString());

    nfe.Limpar();
    if (variante.limparRetorno) nfe.Retorno = RetornoNFCe{};

    DadosNFCe d;
    const Linha h{cab, 0};
    preencherCabecalho(h, nfe.Configuracoes, variante, d);
    d.cNF = codigoNumerico(c, h, cupom, d.nNF);
    for (int i = 0; i < itens.rows(); ++i) d.itens.push_back(item(Linha{itens, i}));
    totalizar(d);
    Decimal pago;
    for (int i = 0; i < pags.rows(); ++i) {
        const Linha l{pags, i};
        d.pag.push_back(pagamento(l, variante));
        pago += l.d("pagpago");
    }
    // what was tendered less the document's total: one sum for every build
    // (a payment row's own change may be on any row)
    d.vTroco = pago - d.vNF;
    const Decimal total = ArredondarMoeda(h.d("cuptotal"));
    if (d.vNF != total)
        qCWarning(lcEmissao, "cupom %d: total dos itens %s difere do total do cupom %s", cupom,
                  d.vNF.toString(2).c_str(), total.toString(2).c_str());

    d.infCpl = InfCplFiscal(dm, cab);

    // build, sign (with the QR code) and check before anything is stored
    const NFCeMontada m = MontarNFCe(d);
    nfe.documento.xml = m.xml;
    nfe.documento.chave = m.chave;
    nfe.Assinar();
    nfe.Validar();

    ExecutaQuery(c, "update cupom set\ncupsefazchave=:0,\ncupsefazxmlnaoautorizado=:1\nwhere cupcod=:2",
                 {"NFe" + nfe.documento.chave, QString::fromUtf8(nfe.documento.xml), cupom});
}

void EmissaoNFCe::MeuCarregarNFCe(int cupom, bool offline)
{
    venda.AtualizarMeuEstado(EstadoVenda::Danfe);
    Connection& c = DM.FDConnection1;
    ConverterOperacaoNFCe(c, cupom);

    // a document is built and signed once: every later call sends the same XML
    if (EncontraValor(c, "select coalesce((select length(cupsefazxmlnaoautorizado) from cupom where cupcod=:0),0)",
                      cupom)
            .toInt() > 0) {
        DM.ACBrNFe1.Limpar();
        DM.ACBrNFe1.Retorno = RetornoNFCe{};
        DM.ACBrNFe1.CarregarXML(
            EncontraValor(c, "select cupsefazxmlnaoautorizado from cupom where cupcod=:0", cupom).toString().toUtf8());
        return;
    }
    VarianteNFCe v;
    v.offline = offline || venda.tela().cbOffline;
    GerarNFCe(DM, cupom, v);
}
