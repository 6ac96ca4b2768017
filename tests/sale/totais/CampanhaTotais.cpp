#include "CampanhaTotais.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "Documento.h"
#include "OperadorTotais.h"
#include "Plano.h"
#include "SimSAT.h"
#include "TerminalNFCe.h"
#include "fiscal/nfce/SchemaNFe.h"
#include "payment/TFormPagamento.h"
#include "sale/Descontos.h"

// ---------------------------------------------------------------- seeds and results

QString SementeVenda::texto() const
{
    return (fiscal == Fiscal::SAT ? QStringLiteral("sat:") : QStringLiteral("nfce:")) + QString::number(valor);
}

std::optional<SementeVenda> SementeVenda::ler(const QString& texto)
{
    const QStringList p = texto.trimmed().toLower().split(':');
    if (p.size() != 2 || (p[0] != "nfce" && p[0] != "sat")) return std::nullopt;
    bool ok = false;
    const uint64_t v = p[1].toULongLong(&ok);
    if (!ok) return std::nullopt;
    return SementeVenda{p[0] == "sat" ? Fiscal::SAT : Fiscal::NFCe, v};
}

std::optional<SementeVenda> SementeDoAmbiente()
{
    const QString s = qEnvironmentVariable("VELMORA_TOTAIS_SEMENTE");
    return s.isEmpty() ? std::nullopt : SementeVenda::ler(s);
}

QStringList ResultadoVenda::regras() const
{
    QStringList r;
    for (const QString& f : falhas) r << f.section(':', 0, 0);
    return r;
}

QString ResultadoVenda::relatorio() const
{
    QString s = "venda " + semente.texto() + " (cupom " + QString::number(cupom) +
                "): " + QString::number(falhas.size()) + " falha(s)\n";
    for (const QString& f : falhas) s += "  FALHA " + f + "\n";
    s += "  teclas:\n";
    for (const QString& t : teclas) s += "    " + t + "\n";
    return s;
}

// ---------------------------------------------------------------- the terminal

namespace {

const char* kSchemas = NFCE_FONTES "/schemas";

// The store's own products for the campaign: prices with three and four
// decimals, per-kilo prices (some above 100/kg), and two quantity bands,
// one at a fixed price and one by percentage.
struct ProdutoProprio {
    int procod;
    const char* nome;
    const char* preco;
    int trib;
    const char* cstpc;
    const char* ncm;
    bool pesado;
};
const ProdutoProprio kProprios[] = {
    {3001, "BALA DE GOMA GRANEL", "2.125", 1, "01", "17019900", false},
    {3002, "AZEITE EXTRA VIRGEM 500ML", "39.905", 4, "06", "15079011", false},
    {3003, "BISCOITO AMANTEIGADO", "3.3333", 2, "01", "19053100", false},
    {3004, "PALITO DE DENTE UN", "0.0125", 6, "06", "34011190", false},
    {3005, "LEITE FERMENTADO 80G", "1.005", 3, "06", "04012010", false},
    {3006, "REFRESCO EM PO 25G", "0.335", 5, "04", "22021000", false},
    {3007, "CAFE SOLUVEL 50G", "7.4995", 1, "01", "09012100", false},
    {3008, "WAFER CHOCOLATE 140G", "12.345", 2, "01", "19053100", false},
    {3009, "PIRULITO UN", "0.995", 1, "01", "17019900", false},
    {3010, "CAFE GOURMET 1KG", "149.995", 1, "01", "09012100", false},
    {3101, "TOMATE CEREJA KG", "12.99", 6, "06", "07020000", true},
    {3102, "PICANHA KG", "149.90", 3, "06", "02013000", true},
    {3103, "BANANA NANICA KG", "8.885", 6, "06", "08039000", true},
    {3104, "QUEIJO CANASTRA KG", "219.50", 2, "01", "04061010", true},
    {3105, "MELANCIA BABY KG", "0.999", 6, "06", "08071100", true},
    {3106, "SALAME ITALIANO KG", "102.345", 1, "01", "16010000", true},
};

void cadastrar(Connection& sql)
{
    for (const ProdutoProprio& p : kProprios) {
        QString codbar;
        if (!p.pesado) {
            const QString doze = "7899999" + QString::number(p.procod).rightJustified(5, '0');
            codbar = doze + QString::number(DigitoGtin(doze));
        }
        ExecutaQuery(sql,
                     "insert into pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, "
                     "proemb, proun, promult, provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod) "
                     "values (:0, :1, 'A', :2, :2, 1, 'U', :3, :3, 1, :4, 10, :5, :6, :7, :8) "
                     "on conflict on constraint pk_pro do nothing",
                     {p.procod, codbar.isEmpty() ? Value() : Value(codbar), p.nome, p.pesado ? "KG" : "UN",
                      *Decimal::parse(p.preco), p.ncm, p.trib, p.pesado ? "S" : "N", p.cstpc});
    }
    sql.exec(
        "insert into descqtde (dqcod, dqsta, dqdtini, dqdtfim, dqprocod, dquvecod) values "
        "(101, 'A', date '2024-01-01', date '2099-12-31', 3001, 1), "
        "(102, 'A', date '2024-01-01', date '2099-12-31', 3003, 1) "
        "on conflict on constraint descqtde_pk do nothing");
    sql.exec(
        "insert into descqtdei (dqidqcod, dqiqtde, dqiqtate, dqiperc, dqivl) values "
        "(101, 5, 9999, 0, 1.9875), (102, 4, 9, 7.5, null), (102, 10, 9999, 12, null) "
        "on conflict on constraint descqtdei_pk do nothing");
    // item and total discounts, the scale off: weighed goods take the quantity typed
    sql.exec("update pdv set pdvusadesc='S', pdvambientedesc='T', pdvusabalanca='N'");
}

Catalogo lerCatalogo(Connection& sql)
{
    Catalogo c;
    const Result r = sql_OpenQuery(sql,
                                   "select p.procod, p.proembcod, coalesce(p.procodbar, ''), p.provl, "
                                   "coalesce(p.probalanca, 'N') "
                                   "from pro p join trib t on p.protribcod = t.tribcod "
                                   "where p.prosta = 'A' and t.tribcfopcod is not null and p.provl > 0 "
                                   "order by p.procod, p.proembcod");
    for (int i = 0; i < r.rows(); ++i) {
        ItemCatalogo p;
        p.procod = r.value(i, 0).toInt();
        p.embcod = r.value(i, 1).toInt();
        p.codbar = r.value(i, 2).toString().trimmed();
        p.preco = r.value(i, 3).toDecimal();
        const bool balanca = r.value(i, 4).toString() == "S";
        const bool deli = p.procod >= 2001 && p.procod <= 2999;
        p.pesado = balanca && !deli;
        p.etiqueta = balanca && (deli || (p.procod >= 3101 && p.procod <= 3199));
        if (p.codbar.size() < 13) p.codbar.clear();
        c.produtos.push_back(p);
    }
    const Result f = sql_OpenQuery(sql,
                                   "select dqprocod, dquvecod, dqiqtde, dqiqtate, dqiperc, dqivl "
                                   "from descqtde join descqtdei on dqcod = dqidqcod "
                                   "where dqsta = 'A' and dqdtini <= current_date and dqdtfim >= current_date "
                                   "order by dqprocod, dquvecod, dqiqtde");
    for (int i = 0; i < f.rows(); ++i)
        for (ItemCatalogo& p : c.produtos)
            if (p.procod == f.value(i, 0).toInt() && p.embcod == f.value(i, 1).toInt()) {
                Faixa x;
                x.de = f.value(i, 2).toInt();
                x.ate = f.value(i, 3).toInt();
                x.perc = f.value(i, 4).toDecimal();
                const Value vl = f.value(i, 5);
                if (!vl.isNull() && vl.toDecimal() > Decimal()) x.preco = vl.toDecimal();
                p.faixas.push_back(x);
            }
    return c;
}

QString txt(Decimal d)
{
    QString s = QString::fromStdString(d.toString(4));
    while (s.endsWith('0') && s.indexOf('.') >= 0 && s.size() - s.indexOf('.') > 3) s.chop(1);
    return s;
}

// A line of the receipt as the database holds it.
struct ItemGravado {
    int seq = 0, procod = 0, embcod = 0;
    Decimal qt, vltotal;
    bool cancelado = false;
};

std::vector<ItemGravado> lerItens(Connection& sql, int cupom)
{
    std::vector<ItemGravado> v;
    const Result r = sql_OpenQuery(sql,
                                   "select itemseq, itemprocod, itemproembcod, itemqt, itemvltotal, "
                                   "itemcanchorario is not null from item where itemcupcod = :0 order by itemseq",
                                   cupom);
    for (int i = 0; i < r.rows(); ++i)
        v.push_back({r.value(i, 0).toInt(), r.value(i, 1).toInt(), r.value(i, 2).toInt(), r.value(i, 3).toDecimal(),
                     r.value(i, 4).toDecimal(), r.value(i, 5).toBool()});
    return v;
}

const ItemGravado* porSeq(const std::vector<ItemGravado>& v, int seq)
{
    for (const ItemGravado& i : v)
        if (i.seq == seq) return &i;
    return nullptr;
}

// The amount at the end of a tape or paper line ("Total R$      1.234,56").
std::optional<Decimal> valorNoFim(QString linha)
{
    static const QRegularExpression marcas("\\[/?[A-Z]+\\]");
    static const QRegularExpression re("(-?[0-9.]+,[0-9]{2})\\s*$");
    const auto m = re.match(linha.remove(marcas));
    if (!m.hasMatch()) return std::nullopt;
    return TFormPagamento::LerValor(m.captured(1));
}

// A prompt no plan explains, by what it says: the document the program
// found invalid against the schema or its own checks (by field), the SAT
// device's refusal (by code), the rest.
QString regraDoPrompt(const QString& texto)
{
    static const QRegularExpression schema("NFC-e inválida no campo ([^:]+):");
    static const QRegularExpression sat("Rejeicao: (\\d+)");
    static const QRegularExpression campo("\\(campo ([^)]+)\\)");
    static const QRegularExpression item("\\[[^\\]]*\\]");
    if (const auto m = schema.match(texto); m.hasMatch())
        return "prompt.schema." + m.captured(1).remove(item).remove(QRegularExpression("^NFe/infNFe/"));
    if (const auto m = sat.match(texto); m.hasMatch() && texto.contains("SAT")) return "prompt.sat." + m.captured(1);
    if (const auto m = campo.match(texto); m.hasMatch()) return "prompt.documento." + m.captured(1).remove(item);
    return "prompt";
}

// What the cashier saw and did while typing the sale.
struct Observado {
    int cupom = 0;
    std::vector<int> numero;  // per plan line: its item number on the tape (0: none)
    bool pagamentoAbriu = false;
    QString telaTotal, telaRestante, telaVenda;  // as the payment screen opened
    QString restanteComDesconto;                 // after the total discount
    std::vector<ItemGravado> instantaneo;        // the lines as the payment screen opened
    struct Pago {
        QString findes;
        Decimal digitado;
    };
    std::vector<Pago> pagos;
    QStringList fitaPagamento;   // the tape as the payment screen closed
    QStringList fita, impresso;  // after the sale
};

}  // namespace

class PostoTotais {
public:
    explicit PostoTotais(Fiscal f);
    Fiscal fiscal() const { return fiscal_; }
    ResultadoVenda vender(uint64_t semente, const std::function<void(Connection&, int)>& antesDeConferir);
    // Left somewhere other than the free state: not fit for the next sale.
    bool quebrado = false;

private:
    void tecla(int key, Qt::KeyboardModifiers mods, const QString& descricao);
    void digitar(const QString& texto, int linha);
    void pagar(TFormPagamento& f);
    void conferir();
    void conferirNFCe(const QString& xml, Decimal cuptotal, Decimal cuptroco);
    void conferirSAT(const QString& xml, Decimal cuptotal);
    void falha(const QString& regra, const QString& texto) { res_.falhas << regra + ": " + texto; }

    Fiscal fiscal_;
    std::unique_ptr<SimSAT> sat_;  // before the terminal: its library reads the folder
    std::unique_ptr<Terminal> t_;
    OperadorTotais op_;
    Catalogo cat_;
    qsizetype lidos_ = 0;

    // the sale being typed
    VendaPlano plano_;
    Esperado esp_;
    Observado obs_;
    ResultadoVenda res_;
};

PostoTotais::PostoTotais(Fiscal f) : fiscal_(f)
{
    if (f == Fiscal::NFCe) {
        auto t = std::make_unique<TerminalNFCe>();
        cadastrar(t->sql);
        // read at activation, which the terminal went through already
        t->ctx.UsaDesc = "S";
        t->ctx.AmbienteDesc = "T";
        t_ = std::move(t);
    } else {
        sat_ = std::make_unique<SimSAT>();
        t_ = std::make_unique<Terminal>();
        t_->sql.exec(SimSAT::sqlTerminal());
        cadastrar(t_->sql);
        t_->iniciar();
        t_->op.verifyDone();
    }
    cat_ = lerCatalogo(t_->sql);
    LerImpressora(t_->impressora, &lidos_);
}

void PostoTotais::tecla(int key, Qt::KeyboardModifiers mods, const QString& descricao)
{
    res_.teclas << descricao;
    try {
        t_->form.FormKeyDown(key, mods);
    } catch (const EAbort&) {
        // the operator gave up: the screen says nothing more
    } catch (const std::exception& e) {
        // as the window does with an error that escaped a command
        t_->form.tratarErro(e);
    }
}

void PostoTotais::digitar(const QString& texto, int linha)
{
    const QStringList antes = t_->fita();
    t_->form.tela().EditMens = texto;
    tecla(Qt::Key_Return, Qt::NoModifier, "digitar " + texto + " Enter");
    // the item number as the tape shows it: "0003 7891234000026 ..."
    static const QRegularExpression cabecalho("^(\\d{4}) \\d{13,14} ");
    const QStringList depois = t_->fita();
    const qsizetype de = depois.size() >= antes.size() && depois.mid(0, antes.size()) == antes ? antes.size() : 0;
    for (qsizetype i = de; i < depois.size(); ++i) {
        const auto m = cabecalho.match(depois[i]);
        if (m.hasMatch()) {
            obs_.numero[size_t(linha)] = m.captured(1).toInt();
            break;
        }
    }
}

void PostoTotais::pagar(TFormPagamento& f)
{
    obs_.pagamentoAbriu = true;
    obs_.telaTotal = f.EditTotal;
    obs_.telaRestante = f.EditRestante;
    obs_.telaVenda = t_->form.tela().EditTotal;
    obs_.instantaneo = lerItens(t_->sql, obs_.cupom);

    if (plano_.descontoTotal) {
        const int key = plano_.descontoTotal == 'V' ? Qt::Key_F5 : Qt::Key_F6;
        const bool nulo = esp_.desconto.isZero();
        op_.descontoTotal = [this, key, nulo](TFormDescTotal& d) {
            d.EditDesconto = plano_.descontoTotalTexto;
            op_.descontoNulo = nulo;
            d.FormKeyDown(key);
            op_.descontoNulo = false;
            if (nulo) {
                // a discount of no cent is refused: the operator leaves the dialog
                if (d.fechado()) op_.inesperados << "desconto no total " + plano_.descontoTotalTexto + ", de nenhum centavo, aplicado";
                op_.desistindo = true;
                if (!d.fechado()) d.FormKeyDown(Qt::Key_Escape);
                op_.desistindo = false;
            } else if (!d.fechado()) {
                op_.inesperados << "desconto no total " + plano_.descontoTotalTexto + " não aplicado";
                op_.desistindo = true;
                d.FormKeyDown(Qt::Key_Escape);
                op_.desistindo = false;
            }
        };
        res_.teclas << QStringLiteral("Ctrl+F7 desconto no total %1 %2")
                           .arg(plano_.descontoTotalTexto, plano_.descontoTotal == 'V' ? "F5" : "F6");
        f.FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
        obs_.restanteComDesconto = f.EditRestante;
    }

    const Decimal centavo = Decimal::deUnidades(1, 2);
    for (size_t i = 0; i < plano_.pagamentos.size(); ++i) {
        const PagamentoPlano& p = plano_.pagamentos[i];
        if (f.fechado()) {
            op_.inesperados
                << QStringLiteral("a tela de pagamento fechou antes do pagamento %1 (%2)").arg(i + 1).arg(p.findes);
            break;
        }
        const Decimal restante = TFormPagamento::LerValor(f.EditRestante);
        const bool ultimo = i + 1 == plano_.pagamentos.size();
        Decimal valor = restante;
        if (p.permil > 0 && !ultimo) {
            // a part of what is due; too little left to split goes whole to the last one
            if (restante < Decimal::deUnidades(5, 2)) continue;
            valor = restante.percentual(Decimal(p.permil) / Decimal(10), 2, Arredondamento::Truncar);
            if (valor < centavo) valor = centavo;
            if (valor >= restante) valor = restante - centavo;
        } else if (p.trocoNota > 0) {
            const Decimal nota(p.trocoNota);
            const int64_t notas = (restante / nota).arredondar(0, Arredondamento::Truncar).trunc();
            valor = Decimal(notas) * nota;
            if (valor < restante) valor += nota;
        } else if (p.trocoCentavos > 0) {
            valor = restante + Decimal::deUnidades(p.trocoCentavos, 2);
        }
        op_.nsu = p.nsu;
        f.EditRestante = TextoValor(valor);
        res_.teclas << QStringLiteral("pagamento %1 F%2%3")
                           .arg(f.EditRestante)
                           .arg(p.tecla)
                           .arg(p.nsu.isEmpty() ? QString() : " NSU " + p.nsu);
        f.FormKeyDown(Qt::Key_F1 + (p.tecla - 1), Qt::NoModifier);
        obs_.pagos.push_back({p.findes, valor});
    }
    // what the plan paid did not close it: the rest in cash, as shown
    for (int vez = 0; vez < 2 && !f.fechado(); ++vez) {
        const Decimal restante = TFormPagamento::LerValor(f.EditRestante);
        op_.inesperados << "a tela de pagamento continuou aberta com " + f.EditRestante + " a pagar";
        if (!(restante > Decimal())) break;
        res_.teclas << "pagamento " + f.EditRestante + " F1 (o restante)";
        f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        obs_.pagos.push_back({"DINHEIRO", restante});
    }
    obs_.fitaPagamento = t_->fita();
    if (!f.fechado()) {
        op_.desistindo = true;
        res_.teclas << "Esc";
        f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
        op_.desistindo = false;
    }
}

ResultadoVenda PostoTotais::vender(uint64_t semente, const std::function<void(Connection&, int)>& antesDeConferir)
{
    res_ = ResultadoVenda{};
    res_.semente = {fiscal_, semente};
    obs_ = Observado{};
    op_.limpar();
    ScopedOperatorPort porta(op_);
    try {
        plano_ = PlanejarVenda(semente, cat_);
        esp_ = Calcular(plano_, cat_);
        obs_.numero.assign(plano_.linhas.size(), 0);
        op_.cpf = plano_.cpf;
        if (!plano_.cpf.isEmpty()) res_.teclas << "Nota legal? Sim, CPF " + plano_.cpf;

        if (t_->form.tela().EditMensSomenteLeitura) tecla(Qt::Key_F1, Qt::NoModifier, "F1 (próximo cliente)");
        LerImpressora(t_->impressora, &lidos_);

        // the running total the sale screen must show after each step (the
        // bands come only with the payment)
        std::vector<Decimal> valor(plano_.linhas.size());
        std::vector<bool> ativa(plano_.linhas.size(), false);
        bool subtotalConferido = false;
        auto conferirSubtotal = [&](const QString& depois) {
            Decimal soma;
            bool alguma = false;
            for (size_t i = 0; i < valor.size(); ++i)
                if (ativa[i]) {
                    soma += valor[i];
                    alguma = true;
                }
            const QString mostrado = t_->form.tela().EditTotal;
            if (!alguma || subtotalConferido || TFormPagamento::LerValor(mostrado) == soma) return;
            subtotalConferido = true;  // the first one that differs tells it
            falha("tela.subtotal", QStringLiteral("depois de \"%1\" a tela mostra %2, as linhas somam %3")
                                       .arg(depois, mostrado, txt(soma)));
        };
        for (const PassoPlano& p : plano_.passos) {
            const size_t k = size_t(p.linha);
            const LinhaPlano& l = plano_.linhas[k];
            if (p.tipo == PassoPlano::Tipo::Digitar) {
                digitar(l.texto, p.linha);
                if (obs_.cupom == 0 && t_->cupom() > 0) obs_.cupom = t_->cupom();
                if (!l.zero) {
                    ativa[k] = true;
                    valor[k] = l.forma == LinhaPlano::Forma::Etiqueta ? l.etiqueta
                                                                      : ValorLinha(l.qt, cat_.em(l.produto).preco);
                }
                conferirSubtotal(res_.teclas.last());
                continue;
            }
            // a discount that comes to no cent is refused and changes nothing
            const Decimal tirar = p.tipo == PassoPlano::Tipo::Cancelar ? Decimal()
                                  : l.desconto == 'V'                   ? l.descontoDigitado
                                                                        : DescontoPercentual(valor[k], l.descontoDigitado);
            const bool nulo = p.tipo != PassoPlano::Tipo::Cancelar && tirar.isZero();
            if (p.tipo == PassoPlano::Tipo::Cancelar) ativa[k] = false;
            else valor[k] -= tirar;
            const int numero = obs_.numero[size_t(p.linha)];
            if (numero <= 0) {
                falha("linhas", QStringLiteral("a linha \"%1\" não apareceu na fita").arg(l.texto));
                continue;
            }
            if (p.tipo == PassoPlano::Tipo::Cancelar) {
                op_.itemCancelar = QString::number(numero);
                tecla(Qt::Key_F4, Qt::NoModifier, QStringLiteral("F4 (supervisor) item %1").arg(numero));
            } else {
                const int key = l.desconto == 'V' ? Qt::Key_F5 : Qt::Key_F6;
                op_.descontoItem = [this, numero, key, nulo, &l](TFormDescItem& f) {
                    f.EditItem = QString::number(numero);
                    f.FormKeyDown(Qt::Key_Return);
                    f.EditDesconto = l.descontoTexto;
                    op_.descontoNulo = nulo;
                    f.FormKeyDown(key);
                    op_.descontoNulo = false;
                    if (nulo) {
                        if (f.fechado())
                            op_.inesperados
                                << QStringLiteral("desconto %1 no item %2, de nenhum centavo, aplicado")
                                       .arg(l.descontoTexto)
                                       .arg(numero);
                        op_.desistindo = true;
                        if (!f.fechado()) f.FormKeyDown(Qt::Key_Escape);
                        op_.desistindo = false;
                    } else if (!f.fechado()) {
                        op_.inesperados
                            << QStringLiteral("desconto %1 no item %2 não aplicado").arg(l.descontoTexto).arg(numero);
                        op_.desistindo = true;
                        f.FormKeyDown(Qt::Key_Escape);
                        op_.desistindo = false;
                    }
                };
                tecla(Qt::Key_F7, Qt::ControlModifier,
                      QStringLiteral("Ctrl+F7 item %1 desconto %2 %3")
                          .arg(numero)
                          .arg(l.descontoTexto, l.desconto == 'V' ? "F5" : "F6"));
            }
            conferirSubtotal(res_.teclas.last());
        }
        if (obs_.cupom == 0) obs_.cupom = t_->cupom();
        res_.cupom = obs_.cupom;

        op_.pagamento = [this](TFormPagamento& f) { pagar(f); };
        tecla(Qt::Key_F5, Qt::NoModifier, "F5");
        obs_.fita = t_->fita();
        obs_.impresso = LerImpressora(t_->impressora, &lidos_);

        if (antesDeConferir) antesDeConferir(t_->sql, obs_.cupom);
        conferir();
        // the next customer: a fiscal sale whose document is still due is
        // issued again here, and what that shows belongs to this sale
        if (t_->form.tela().EditMensSomenteLeitura) tecla(Qt::Key_F1, Qt::NoModifier, "F1 (próximo cliente)");
    } catch (const std::exception& e) {
        falha("excecao", QString::fromUtf8(e.what()));
        quebrado = true;
    }
    for (const QString& p : op_.inesperados) falha(regraDoPrompt(p), p);
    res_.prompts = op_.transcricao;
    res_.fita = obs_.fita;
    res_.impresso = obs_.impresso;
    const QString estado = t_->form.estadoGravado();
    if (estado != "LIVRE") {
        falha("estado", "a venda terminou no estado " + estado);
        quebrado = true;
    }
    return res_;
}

// ---------------------------------------------------------------- checks

void PostoTotais::conferir()
{
    Connection& sql = t_->sql;
    if (obs_.cupom <= 0) {
        falha("fechado", "nenhum cupom foi aberto");
        return;
    }
    const Variante c =
        EncontraValor(sql,
                      "select cupsta, cuptotal, coalesce(cupdesc, 0), coalesce(cuppago, 0), "
                      "coalesce(cuptroco, 0), coalesce(cupsefazsituacao, ''), coalesce(cupsefazxml, ''), "
                      "coalesce(cupclicnpjcpf, ''), coalesce(cupsefazmens, '') "
                      "from cupom where cupcod = :0",
                      obs_.cupom);
    const Decimal cuptotal = c[1].toDecimal(), cupdesc = c[2].toDecimal(), cuppago = c[3].toDecimal(),
                  cuptroco = c[4].toDecimal();
    if (c[0].toString() != "FECHADO") falha("fechado", "cupsta " + c[0].toString());
    if (c[5].toString() != "AUTORIZADO")
        falha("autorizado", "situação " + c[5].toString() + " " + c[8].toString().simplified().left(300));
    if (!plano_.cpf.isEmpty() && c[7].toString() != plano_.cpf)
        falha("cpf", "cupclicnpjcpf " + c[7].toString() + ", digitado " + plano_.cpf);

    // the lines against what was typed
    const std::vector<ItemGravado> itens = lerItens(sql, obs_.cupom);
    int aceitas = 0;
    for (const ItemGravado& i : itens)
        if (!(i.qt > Decimal()))
            falha("qtde.zero", QStringLiteral("item %1 gravado com quantidade %2").arg(i.seq).arg(txt(i.qt)));
        else ++aceitas;
    int digitadas = 0;
    for (size_t k = 0; k < plano_.linhas.size(); ++k) {
        const LinhaPlano& l = plano_.linhas[k];
        if (l.zero) continue;
        ++digitadas;
        const ItemCatalogo& p = cat_.em(l.produto);
        const ItemGravado* g = obs_.numero[k] > 0 ? porSeq(itens, obs_.numero[k]) : nullptr;
        if (!g) {
            falha("linhas", QStringLiteral("\"%1\" sem item gravado").arg(l.texto));
            continue;
        }
        if (g->procod != p.procod || g->embcod != p.embcod)
            falha("linhas", QStringLiteral("\"%1\": item %2 do produto %3/%4, digitado %5/%6")
                                .arg(l.texto)
                                .arg(g->seq)
                                .arg(g->procod)
                                .arg(g->embcod)
                                .arg(p.procod)
                                .arg(p.embcod));
        if (g->qt != esp_.qt[k])
            falha("linhas", QStringLiteral("\"%1\": item %2 com quantidade %3, esperada %4")
                                .arg(l.texto)
                                .arg(g->seq)
                                .arg(txt(g->qt), txt(esp_.qt[k])));
        if (g->cancelado != l.cancelada)
            falha("linhas", QStringLiteral("\"%1\": item %2 %3")
                                .arg(l.texto)
                                .arg(g->seq)
                                .arg(g->cancelado ? "cancelado sem F4" : "não cancelado pelo F4"));
        if (l.cancelada || !obs_.pagamentoAbriu) continue;
        // its value as the payment screen opened (the total discount is spread afterwards)
        const ItemGravado* antes = porSeq(obs_.instantaneo, g->seq);
        if (!antes || antes->vltotal == esp_.valor[k]) continue;
        QString regra = l.desconto                               ? "desconto.item"
                        : esp_.faixa[k]                          ? "faixa"
                        : l.forma == LinhaPlano::Forma::Etiqueta ? "valor.etiqueta"
                                                                 : "valor.linha";
        // the right cent, but held with more decimals than money has
        if (antes->vltotal.round(2) == esp_.valor[k]) regra += ".casas";
        QString como = QStringLiteral("%1 x %2").arg(txt(l.qt), txt(p.preco));
        if (l.forma == LinhaPlano::Forma::Etiqueta) como = "etiqueta de " + txt(l.etiqueta);
        if (esp_.faixa[k]) como += " com preço de faixa";
        if (l.desconto)
            como += QStringLiteral(" menos desconto %1%2").arg(l.descontoTexto, l.desconto == 'P' ? "%" : "");
        falha(regra, QStringLiteral("\"%1\" (item %2, %3) vale %4, esperado %5")
                         .arg(l.texto)
                         .arg(g->seq)
                         .arg(como, txt(antes->vltotal), txt(esp_.valor[k])));
    }
    if (aceitas != digitadas)
        falha("linhas", QStringLiteral("%1 itens gravados com quantidade, %2 linhas aceitas digitadas")
                            .arg(aceitas)
                            .arg(digitadas));

    Decimal somaItens;
    for (const ItemGravado& i : itens)
        if (!i.cancelado) somaItens += i.vltotal;
    if (somaItens != cuptotal)
        falha("itens=cuptotal",
              QStringLiteral("itens válidos somam %1, cuptotal %2").arg(txt(somaItens), txt(cuptotal)));
    if (cuptotal != esp_.total)
        falha("total.esperado",
              QStringLiteral("cuptotal %1, as linhas digitadas dão %2").arg(txt(cuptotal), txt(esp_.total)));
    if (cuptotal + cupdesc != esp_.bruto)
        falha("bruto", QStringLiteral("cuptotal + cupdesc = %1, as linhas digitadas somam %2")
                           .arg(txt(cuptotal + cupdesc), txt(esp_.bruto)));
    if (cupdesc != esp_.desconto)
        falha("desconto.total", QStringLiteral("cupdesc %1, esperado %2 (digitado %3%4)")
                                    .arg(txt(cupdesc), txt(esp_.desconto), plano_.descontoTotalTexto,
                                         plano_.descontoTotal == 'P' ? "%" : ""));

    // the payments against what was typed
    const Result pags = sql_OpenQuery(sql,
                                      "select pagfindes, pagvalor, pagpago, pagtroco from pag "
                                      "where pagcupcod = :0 and pagcanchorario is null order by pagseq, pagcod",
                                      obs_.cupom);
    Decimal somaValor, somaPago, somaTroco;
    for (int i = 0; i < pags.rows(); ++i) {
        somaValor += pags.value(i, 1).toDecimal();
        somaPago += pags.value(i, 2).toDecimal();
        const Decimal troco = pags.value(i, 3).toDecimal();
        somaTroco += troco;
        if (troco < Decimal())
            falha("troco>=0", QStringLiteral("pagamento %1 com troco %2").arg(i + 1).arg(txt(troco)));
        if (size_t(i) < obs_.pagos.size()) {
            const Observado::Pago& o = obs_.pagos[size_t(i)];
            if (pags.value(i, 0).toString() != o.findes || pags.value(i, 2).toDecimal() != o.digitado)
                falha("pagamentos", QStringLiteral("pagamento %1 gravado %2 %3, digitado %4 %5")
                                        .arg(i + 1)
                                        .arg(pags.value(i, 0).toString(), txt(pags.value(i, 2).toDecimal()), o.findes,
                                             txt(o.digitado)));
        }
    }
    if (size_t(pags.rows()) != obs_.pagos.size())
        falha("pagamentos",
              QStringLiteral("%1 pagamentos gravados, %2 digitados").arg(pags.rows()).arg(obs_.pagos.size()));
    if (somaValor != cuptotal)
        falha("pagvalor=cuptotal",
              QStringLiteral("pagamentos somam %1, cuptotal %2").arg(txt(somaValor), txt(cuptotal)));
    if (somaPago - somaTroco != cuptotal)
        falha("pago-troco=cuptotal", QStringLiteral("pago %1 - troco %2 = %3, cuptotal %4")
                                         .arg(txt(somaPago), txt(somaTroco), txt(somaPago - somaTroco), txt(cuptotal)));
    if (cuptroco < Decimal()) falha("troco>=0", "cuptroco " + txt(cuptroco));
    if (somaTroco != cuptroco || somaPago != cuppago)
        falha("troco.soma", QStringLiteral("cuppago %1 / cuptroco %2, pagamentos %3 / %4")
                                .arg(txt(cuppago), txt(cuptroco), txt(somaPago), txt(somaTroco)));

    // what the screens and the tape showed
    if (!obs_.pagamentoAbriu) {
        falha("pagamento", "F5 não abriu a tela de pagamento");
    } else {
        const Decimal antesDoDesconto = cuptotal + cupdesc;
        for (const auto& [nome, texto] : {std::pair<const char*, QString>{"total", obs_.telaTotal},
                                          {"a pagar", obs_.telaRestante},
                                          {"total da venda", obs_.telaVenda}})
            if (TFormPagamento::LerValor(texto) != antesDoDesconto)
                falha("tela.F5", QStringLiteral("%1 mostrado %2, cuptotal%3 %4")
                                     .arg(nome, texto, cupdesc.isZero() ? "" : " + cupdesc", txt(antesDoDesconto)));
        if (plano_.descontoTotal && TFormPagamento::LerValor(obs_.restanteComDesconto) != cuptotal)
            falha("tela.F5", QStringLiteral("a pagar depois do desconto %1, cuptotal %2")
                                 .arg(obs_.restanteComDesconto, txt(cuptotal)));
    }
    // the tape: "Total R$" as the payment began, "TOTAL:" once closed
    for (const auto& [fita, prefixo] :
         {std::pair<const QStringList&, QString>{obs_.fitaPagamento, "Total R$"}, {obs_.fita, "TOTAL:"}}) {
        std::optional<Decimal> naFita;
        for (const QString& l : fita)
            if (l.startsWith(prefixo)) naFita = valorNoFim(l);
        if (!naFita) falha("fita.total", "nenhuma linha \"" + prefixo + "\" na fita");
        else if (*naFita != cuptotal)
            falha("fita.total", QStringLiteral("\"%1\" %2, cuptotal %3").arg(prefixo, txt(*naFita), txt(cuptotal)));
    }

    // the document of a sale the authority or the device refused says
    // nothing of its own; the refusal is the failure
    if (c[5].toString() != "AUTORIZADO") return;
    const QString xml = c[6].toString();
    if (xml.isEmpty()) {
        falha("documento", "nenhum documento gravado (cupsefazxml vazio)");
        return;
    }
    if (fiscal_ == Fiscal::NFCe) conferirNFCe(xml, cuptotal, cuptroco);
    else conferirSAT(xml, cuptotal);
}

void PostoTotais::conferirNFCe(const QString& xml, Decimal cuptotal, Decimal cuptroco)
{
    const QByteArray bytes = xml.toUtf8();
    const DocumentoLido d = LerDocumento(bytes);
    if (!d.erro.isEmpty()) {
        falha("documento", "XML ilegível: " + d.erro);
        return;
    }
    try {
        const QString xsd = QString(kSchemas) + (d.raiz == "nfeProc" ? "/procNFe_v4.00.xsd" : "/nfe_v4.00.xsd");
        const QString erro = ValidarSchema(bytes, xsd);
        if (!erro.isEmpty()) falha("schema", erro.left(300));
    } catch (const std::exception& e) {
        falha("schema", QString::fromUtf8(e.what()));
    }

    int validas = 0;
    for (const LinhaPlano& l : plano_.linhas) validas += !l.zero && !l.cancelada;
    if (int(d.itens.size()) != validas)
        falha("documento.itens",
              QStringLiteral("%1 itens no documento, %2 linhas válidas").arg(d.itens.size()).arg(validas));

    const Exato centavo{1, 2};
    Decimal vProd, vDesc, vBC, vICMS, vPIS, vCOFINS;
    for (const ItemLido& i : d.itens) {
        const auto q = Exato::ler(i.qCom), u = Exato::ler(i.vUnCom), p = Exato::ler(i.vProd);
        if (!q || !u || !p) {
            falha("item.vProd", QStringLiteral("item %1: qCom \"%2\" vUnCom \"%3\" vProd \"%4\"")
                                    .arg(i.nItem)
                                    .arg(i.qCom, i.vUnCom, i.vProd));
        } else if ((*p - *q * *u).abs() > centavo) {
            falha("item.vProd", QStringLiteral("item %1: vProd %2, qCom %3 x vUnCom %4 = %5")
                                    .arg(i.nItem)
                                    .arg(i.vProd, i.qCom, i.vUnCom, (*q * *u).texto()));
        }
        if (i.vDesc) {
            const Decimal desc = ValorDoc(*i.vDesc);
            if (!(desc > Decimal()) || desc > ValorDoc(i.vProd))
                falha("item.vDesc", QStringLiteral("item %1: vDesc %2, vProd %3").arg(i.nItem).arg(*i.vDesc, i.vProd));
            vDesc += desc;
        }
        vProd += ValorDoc(i.vProd);
        vBC += ValorDoc(i.vBC);
        vICMS += ValorDoc(i.vICMS);
        vPIS += ValorDoc(i.vPIS);
        vCOFINS += ValorDoc(i.vCOFINS);
    }
    auto tot = [&d](const char* n) { return ValorDoc(d.total.count(n) ? d.total.at(n) : QString()); };
    const std::pair<const char*, Decimal> somas[] = {{"vProd", vProd}, {"vDesc", vDesc}, {"vBC", vBC},
                                                     {"vICMS", vICMS}, {"vPIS", vPIS},   {"vCOFINS", vCOFINS}};
    for (const auto& [nome, soma] : somas)
        if (soma != tot(nome))
            falha(QStringLiteral("tot.%1").arg(nome),
                  QStringLiteral("itens somam %1, ICMSTot/%2 %3").arg(txt(soma), nome, txt(tot(nome))));
    const Decimal vNF = tot("vNF");
    const Decimal conta = tot("vProd") - tot("vDesc") + tot("vOutro") + tot("vST") + tot("vFrete") + tot("vSeg") +
                          tot("vII") + tot("vIPI");
    if (vNF != conta)
        falha("tot.vNF", QStringLiteral("vNF %1, vProd - vDesc + vOutro + vST + vFrete + vSeg + vII + vIPI = %2")
                             .arg(txt(vNF), txt(conta)));
    if (vNF != cuptotal) falha("vNF=cuptotal", QStringLiteral("vNF %1, cuptotal %2").arg(txt(vNF), txt(cuptotal)));

    Decimal vPag;
    for (const QString& p : d.pagamentos) vPag += ValorDoc(p);
    const Decimal vTroco = ValorDoc(d.vTroco);
    if (vPag - vTroco != vNF)
        falha("vPag-vTroco=vNF", QStringLiteral("vPag %1 - vTroco %2 = %3, vNF %4")
                                     .arg(txt(vPag), txt(vTroco), txt(vPag - vTroco), txt(vNF)));
    if (vTroco < Decimal()) falha("vTroco>=0", "vTroco " + d.vTroco);
    if (vTroco != cuptroco)
        falha("vTroco=cuptroco", QStringLiteral("vTroco %1, cuptroco %2").arg(d.vTroco, txt(cuptroco)));

    // the paper: "Valor a Pagar" when something was taken off, else "Valor total"
    std::optional<Decimal> impresso;
    bool aPagar = false;
    for (const QString& l : obs_.impresso) {
        if (l.contains("Valor a Pagar R$")) {
            impresso = valorNoFim(l);
            aPagar = true;
        } else if (!aPagar && l.contains("Valor total R$")) {
            impresso = valorNoFim(l);
        }
    }
    if (!impresso) falha("impresso.total", "o DANFE impresso não mostra o valor total");
    else if (*impresso != vNF)
        falha("impresso.total", QStringLiteral("impresso %1, vNF %2").arg(txt(*impresso), txt(vNF)));
}

void PostoTotais::conferirSAT(const QString& xml, Decimal cuptotal)
{
    const DocumentoLido d = LerDocumento(xml.toUtf8());
    if (!d.erro.isEmpty() || d.raiz != "CFe") {
        falha("documento", "CF-e ilegível: " + (d.erro.isEmpty() ? "raiz " + d.raiz : d.erro));
        return;
    }
    auto tot = [&d](const char* n) { return ValorDoc(d.total.count(n) ? d.total.at(n) : QString()); };
    const Decimal vCFe = tot("vCFe");
    if (vCFe != cuptotal)
        falha("sat.vCFe=cuptotal", QStringLiteral("vCFe %1, cuptotal %2").arg(txt(vCFe), txt(cuptotal)));
    Decimal vItem;
    for (const ItemLido& i : d.itens) vItem += ValorDoc(i.vItem);
    const Decimal conta = vItem - tot("vDescSubtot") + tot("vAcresSubtot");
    if (conta != vCFe)
        falha("sat.vItem", QStringLiteral("itens somam %1 (menos vDescSubtot, mais vAcresSubtot: %2), vCFe %3")
                               .arg(txt(vItem), txt(conta), txt(vCFe)));
    Decimal vMP;
    for (const QString& p : d.pagamentos) vMP += ValorDoc(p);
    const Decimal vTroco = ValorDoc(d.vTroco);
    if (vTroco < Decimal()) falha("sat.vTroco>=0", "vTroco " + d.vTroco);
    if (vMP - vTroco != vCFe)
        falha("sat.vMP-vTroco=vCFe",
              QStringLiteral("vMP %1 - vTroco %2, vCFe %3").arg(txt(vMP), txt(vTroco), txt(vCFe)));

    // the extract: "TOTAL R$" is the coupon's
    std::optional<Decimal> impresso;
    for (const QString& l : obs_.impresso)
        if (l.contains("TOTAL R$")) impresso = valorNoFim(l);
    if (!impresso) falha("impresso.total", "o extrato impresso não mostra o total");
    else if (*impresso != vCFe)
        falha("impresso.total", QStringLiteral("impresso %1, vCFe %2").arg(txt(*impresso), txt(vCFe)));
}

// ---------------------------------------------------------------- the campaign

CampanhaTotais::CampanhaTotais() = default;
CampanhaTotais::~CampanhaTotais() = default;

ResultadoVenda CampanhaTotais::vender(const SementeVenda& s)
{
    if (posto_ && (posto_->quebrado || posto_->fiscal() != s.fiscal)) posto_.reset();
    if (!posto_) {
        posto_ = std::make_unique<PostoTotais>(s.fiscal);
        ++terminais_;
    }
    return posto_->vender(s.valor, antesDeConferir);
}

void ResumoTotais::somar(const ResultadoVenda& r)
{
    ++vendas;
    if (r.falhas.isEmpty()) return;
    ++falhas;
    QStringList vistas;
    for (const QString& f : r.falhas) {
        const QString regra = f.section(':', 0, 0);
        if (vistas.contains(regra)) continue;
        vistas << regra;
        if (porRegra[regra]++ == 0) {
            exemplo[regra] = r.semente;
            primeiraFalha[regra] = f;
        }
    }
}

QString ResumoTotais::texto() const
{
    QString s = QStringLiteral("%1 de %2 vendas com falhas\n").arg(falhas).arg(vendas);
    for (const auto& [regra, n] : porRegra)
        s += QStringLiteral("  %1: %2 vendas, por exemplo %3 (%4)\n")
                 .arg(regra)
                 .arg(n)
                 .arg(exemplo.at(regra).texto(), primeiraFalha.at(regra).left(200));
    return s;
}
