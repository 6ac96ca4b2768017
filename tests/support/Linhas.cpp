#include "Linhas.h"

#include <QStringList>

#include "db/Query.h"

namespace {
// "insert into <tabela> (...) values (...)": values go as parameters,
// expressions (now(), a computed time) as they are written.
class Insercao {
public:
    explicit Insercao(const char* tabela) : tabela_(tabela) {}
    Insercao& operator()(const char* coluna, const Value& v)
    {
        colunas_ << coluna;
        valores_ << ":" + QString::number(parametros_.size());
        parametros_.push_back(v);
        return *this;
    }
    Insercao& expr(const char* coluna, const QString& sql)
    {
        colunas_ << coluna;
        valores_ << sql;
        return *this;
    }
    // Only when `sim`: a time column set to now(), left NULL otherwise.
    Insercao& agora(const char* coluna, bool sim) { return sim ? expr(coluna, "now()") : *this; }

    Variante executar(Connection& c, const QString& retorno = {}) const
    {
        const QString sql = QString("insert into %1 (%2) values (%3)")
                                .arg(tabela_, colunas_.join(", "), valores_.join(", "));
        if (retorno.isEmpty()) {
            ExecutaQuery(c, sql, parametros_);
            return {};
        }
        return EncontraValor(c, sql + " returning " + retorno, parametros_);
    }

private:
    QString tabela_;
    QStringList colunas_, valores_;
    std::vector<Value> parametros_;
};
}  // namespace

int AbrirSessao(Connection& c, const Sessao& s)
{
    const QString inicio = QString("clock_timestamp() - make_interval(days => %1)").arg(s.dias);
    Insercao i("abertura");
    i("abertpdvcod", 1)("abertpdvnum", "001").expr("abertinihorario", inicio)("abertinifiscalcod", s.fiscal)(
        "abertoperadcod", s.operador);
    if (s.fechada)
        i.expr("abertfimhorario", QString("clock_timestamp() - make_interval(days => %1)").arg(s.dias - 1))(
            "abertfimfiscalcod", s.fiscal);
    return i.executar(c, "abertcod").toInt();
}

void InserirMovimento(Connection& c, const Movimento& m)
{
    Insercao("mv")("mvpdvcod", 1)("mvpdvnum", "001")("mvabertcod", m.sessao)
        .agora("mvcadhorario", true)("mvtipo", m.tipo)("mvvalor", m.valor)("mvfindes", m.findes)(
            "mvoperadcod", m.operador)("mvfiscalcod", m.fiscal)("mvfincod", m.fincod)("mvfintipo", m.fintipo)
        .agora("mvcanchorario", m.cancelado)
        .executar(c);
}

int InserirCupom(Connection& c, const Cupom& k)
{
    return Insercao("cupom")("cuplojacod", 1)("cuppdvcod", 1)("cuppdvnum", k.pdvnum)("cupnum", k.numero)(
               "cupserie", k.serie)("cupsta", k.sta)("cupsefazsituacao", k.sefaz)("cupopnfcod", k.opnf)(
               "cupoperadcod", 1)
        .agora("cupinihorario", true)
        .agora("cupfimhorario", k.fechadoAgora)("cupclicod", k.clicod)("cupclicnpjcpf", k.clicnpjcpf)(
            "cupclides", k.clides)("cupclifan", k.clifan)("cuptotal", k.total)("cuppago", k.pago)(
            "cuptroco", k.troco)("cupdesc", k.desc)("cupabertcod", k.sessao)("cupcnf", k.cnf)
        .executar(c, "cupcod")
        .toInt();
}

void InserirItem(Connection& c, const Item& i)
{
    Insercao("item")("itemlojacod", 1)("itempdvcod", 1)("itemopnfcod", i.opnf)("itemcupcod", i.cupom)
        .agora("itemcadhorario", i.registradoAgora)("itemseq", i.seq)("itemcodbar", i.codbar)(
            "itemprocod", i.procod)("itemproembcod", i.proembcod)("itemprodes", i.prodes)("itemproun", i.proun)(
            "itemqt", i.qt)("itemvltab", i.vltab)("itemvlven", i.vlven)("itemvltotal", i.vltotal)(
            "itemncm", i.ncm)("itemtribcfopcod", i.cfop)("itemtribcsosncod", i.csosn)(
            "itemtribaliqicms", i.aliqicms)("itemtribpercredbcicms", i.percredbcicms)("itemtribcst", i.cst)(
            "itemtribcstpiscofinscod", i.cstpiscofins)("itemtribbcicms", i.bcicms)("itemtribvlicms", i.vlicms)(
            "itemtribvloutros", i.vloutros)("itemtribaliqpis", i.aliqpis)("itemtribvlpis", i.vlpis)(
            "itemtribaliqcofins", i.aliqcofins)("itemtribvlcofins", i.vlcofins)("itemcest", i.cest)(
            "item_ben_cbenef", i.cbenef)
        .agora("itemdeschorario", i.desconto)
        .agora("itemcanchorario", i.cancelado)
        .executar(c);
}

int InserirPagamento(Connection& c, const Pagamento& p)
{
    return Insercao("pag")("paglojacod", 1)("pagpdvcod", 1)("pagopnfcod", p.opnf)("pagcupcod", p.cupom)
        .agora("pagcadhorario", true)("pagseq", p.seq)("pagvalor", p.valor)("pagpago", p.pago)(
            "pagtroco", p.troco)("pagfincod", p.fincod)("pagfindes", p.findes)("pagfintipo", p.fintipo)(
            "pagfinindice", p.finindice)("pagcobcod", p.cobcod)("pagcobdes", p.cobdes)("pagplpgcod", p.plpgcod)(
            "pagtefcnpj", p.tefcnpj)("pagteftband", p.teftband)("pagtefcaut", p.tefcaut)("pagtefnsu", p.tefnsu)(
            "pagtefrede", p.tefrede)
        .executar(c, "pagcod")
        .toInt();
}

void InserirProduto(Connection& c, const Produto& p)
{
    Insercao("pro")("procod", p.procod)("procodbar", p.codbar)("prosta", "A")("prodes", p.prodes)(
        "proembcod", 1)("protipoemb", "U")("proemb", "UN")("proun", "UN")("provl", p.vl)("protribcod", 1)(
        "probalanca", "N")
        .executar(c);
}
