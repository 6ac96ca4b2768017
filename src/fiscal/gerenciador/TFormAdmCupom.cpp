#include "fiscal/gerenciador/TFormAdmCupom.h"

#include <set>

#include "db/Query.h"
#include "fiscal/gerenciador/Registro.h"
#include "util/Decimal.h"

namespace {
enum class Tipo { Texto, Inteiro, Numero };

Tipo tipoDe(const QString& campo)
{
    static const std::set<QString> inteiros{"itemtribcfopcod", "itemtribcsosncod"};
    static const std::set<QString> numeros{"cuptotal",           "itemtribbcicms",  "itemtribaliqicms",
                                           "itemtribvlicms",     "itemtribaliqpis", "itemtribaliqcofins",
                                           "itemtribvlpis",      "itemtribvlcofins"};
    if (inteiros.count(campo)) return Tipo::Inteiro;
    if (numeros.count(campo)) return Tipo::Numero;
    return Tipo::Texto;
}

// What an edit binds: an empty cell is NULL, a number goes with a point.
Value valorDe(const QString& campo, const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty()) return Value();
    switch (tipoDe(campo)) {
    case Tipo::Inteiro:
        return Value(t.toInt());
    case Tipo::Numero:
        return Value(*Decimal::parseBR(t.toStdString()));
    case Tipo::Texto:
        break;
    }
    return Value(texto);
}

int indice(TFormAdmCupom::Grade g) { return g == TFormAdmCupom::Grade::Cupom ? 0 : 1; }
} // namespace

const std::vector<TFormAdmCupom::Coluna>& TFormAdmCupom::colunas(Grade g)
{
    static const std::vector<Coluna> cupom{
        {"Numero", "cupnum", true},
        {"Serie", "cupserie", true},
        {"Cliente", "cupclicod", true},
        {"CNPJ/CPF", "cupclicnpjcpf", true},
        {"Razão", "cupclides", true},
        {"Fantasia", "cupclifan", true},
        {"Contr. ICMS", "cupclicontrib", false},
        {"R$ Total", "cuptotal", false},
        {"Situação", "cupsefazsituacao", false},
        {"Retorno Sefaz", "cupsefazmens", false},
    };
    static const std::vector<Coluna> itens{
        {"Seq.", "itemseq", true},
        {"Cod.Barras", "itemcodbar", true},
        {"Produto", "itemprocod", true},
        {".", "itemprodesreduzida", true},
        {"UN", "itemproun", true},
        {"Qtde", "itemqt", true},
        {"R$ Unit", "itemvlven", true},
        {"R$ Total", "itemvltotal", true},
        {"NCM", "itemncm", false},
        {"CFOP", "itemtribcfopcod", false},
        {"CSOSN", "itemtribcsosncod", false},
        {"CST", "itemtribcst", false},
        {"Base ICMS", "itemtribbcicms", false},
        {"Aliq.ICMS", "itemtribaliqicms", false},
        {"R$ ICMS", "itemtribvlicms", false},
        {"CST Pis/Cofins", "itemtribcstpiscofinscod", false},
        {"Aliq.Pis", "itemtribaliqpis", false},
        {"Aliq.Cofins", "itemtribaliqcofins", false},
        {"R$ Pis", "itemtribvlpis", false},
        {"R$ Cofins", "itemtribvlcofins", false},
        {"C.Benef", "item_ben_cbenef", false},
        {"CEST", "itemcest", false},
    };
    return g == Grade::Cupom ? cupom : itens;
}

void TFormAdmCupom::FormShow()
{
    edicoes_[0].clear();
    edicoes_[1].clear();
    cupom_ = sql_OpenQuery(c_, "select *\nfrom cupom\nwhere cupcod = :0", CupCod);
    itens_ = sql_OpenQuery(c_, "select *\nfrom item\nwhere itemcupcod=:0\norder by itemseq", CupCod);
}

void TFormAdmCupom::FormClose()
{
    cupom_ = Result();
    itens_ = Result();
    edicoes_[0].clear();
    edicoes_[1].clear();
}

int TFormAdmCupom::linhas(Grade g) const { return dados(g).rows(); }

const TFormAdmCupom::Coluna* TFormAdmCupom::coluna(Grade g, const QString& campo) const
{
    for (const Coluna& c : colunas(g))
        if (c.campo == campo) return &c;
    return nullptr;
}

QString TFormAdmCupom::texto(Grade g, int linha, const QString& campo) const
{
    const auto& ed = edicoes_[indice(g)];
    if (auto l = ed.find(linha); l != ed.end())
        if (auto c = l->second.find(campo); c != l->second.end()) return c->second;
    if (linha < 0 || linha >= linhas(g)) return {};
    const Value v = dados(g).value(linha, campo.toUtf8().constData());
    if (v.isNull()) return {};
    if (tipoDe(campo) == Tipo::Numero || v.tipo() == Value::Tipo::Numerico)
        return QString::fromStdString(v.toDecimal().toString()).replace('.', ',');
    return v.toString();
}

bool TFormAdmCupom::definir(Grade g, int linha, const QString& campo, const QString& t)
{
    const Coluna* c = coluna(g, campo);
    if (!c || c->somenteLeitura || linha < 0 || linha >= linhas(g)) return false;
    const QString limpo = t.trimmed();
    bool ok = true;
    if (!limpo.isEmpty()) {
        if (tipoDe(campo) == Tipo::Inteiro) limpo.toInt(&ok);
        if (tipoDe(campo) == Tipo::Numero) ok = Decimal::parseBR(limpo.toStdString()).has_value();
    }
    if (!ok) {
        Mensagem("Valor inválido para " + c->titulo + ": " + t, tmInformacao);
        return false;
    }
    edicoes_[indice(g)][linha][campo] = t;
    return true;
}

void TFormAdmCupom::bbGravarClick()
{
    try {
        Transaction tr(c_);
        for (Grade g : {Grade::Cupom, Grade::Itens}) {
            const char* chave = g == Grade::Cupom ? "cupcod" : "itemcod";
            const QString tabela = g == Grade::Cupom ? "cupom" : "item";
            for (const auto& [linha, campos] : edicoes_[indice(g)]) {
                // column names come from the fixed column list, values are bound
                QStringList sets;
                std::vector<Value> params;
                for (const auto& [campo, t] : campos) {
                    params.push_back(valorDe(campo, t));
                    sets << campo + "=:" + QString::number(params.size() - 1);
                }
                params.push_back(dados(g).value(linha, chave));
                ExecutaQuery(c_, "update " + tabela + " set " + sets.join(", ") + " where " + chave + "=:" +
                                     QString::number(params.size() - 1),
                             Parametro(params));
            }
        }
        tr.commit();
        qCInfo(lcGerenciador, "cupom %d: dados fiscais corrigidos", CupCod);
    } catch (const std::exception& e) {
        qCWarning(lcGerenciador, "cupom %d: correção não gravada: %s", CupCod, qUtf8Printable(DescreverErro(e)));
        Mensagem(QString::fromUtf8(e.what()), tmAdvertencia);
    }
    fechar(mrOk);
}
