#include "Plano.h"

#include <algorithm>

// ---------------------------------------------------------------- rounding

Decimal ValorLinha(Decimal qt, Decimal preco) { return qt.multiplicar(preco, 2, Arredondamento::MetadePar); }

Decimal DescontoPercentual(Decimal valor, Decimal perc) { return valor.percentual(perc, 2, Arredondamento::MetadePar); }

Decimal PrecoFaixaPercentual(Decimal tabela, Decimal perc)
{
    return tabela - tabela.percentual(perc, 4, Arredondamento::MetadePar);
}

// ---------------------------------------------------------------- random

uint64_t Sorteio::proximo()
{
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int Sorteio::entre(int a, int b)
{
    if (b <= a) return a;
    return a + int(proximo() % uint64_t(int64_t(b) - a + 1));
}

uint64_t SementeDaVenda(uint64_t campanha, int n)
{
    Sorteio s(campanha ^ (uint64_t(n) * 0xD1B54A32D192ED03ull));
    // a seed short enough to type again
    return s.proximo() % 10000000000000ull;
}

// ---------------------------------------------------------------- catalogue

int DigitoGtin(const QString& digitos)
{
    int soma = 0;
    for (int i = 0; i < digitos.size(); ++i) {
        const int d = digitos.at(digitos.size() - 1 - i).digitValue();
        soma += d * (i % 2 == 0 ? 3 : 1);
    }
    return (10 - soma % 10) % 10;
}

QString EtiquetaBalanca(int procod, Decimal valor)
{
    const QString doze = "2" + QString::number(procod).rightJustified(4, '0') + "00" +
                         QString::number(valor.emUnidades(2, Arredondamento::MetadePar)).rightJustified(5, '0');
    return doze + QString::number(DigitoGtin(doze));
}

// ---------------------------------------------------------------- plan

QString TextoDigitado(Decimal v)
{
    QString s = QString::fromStdString(v.toString(4));
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s.replace('.', ',');
}

QString TextoValor(Decimal v) { return QString::fromStdString(v.toString(2)).replace('.', ','); }

namespace {

Decimal centavos(int c) { return Decimal::deUnidades(c, 2); }
Decimal milesimos(int m) { return Decimal::deUnidades(m, 3); }

QString cpfValido(Sorteio& r)
{
    QString n;
    do {
        n.clear();
        for (int i = 0; i < 9; ++i) n += QChar('0' + r.entre(0, 9));
    } while (n == QString(9, n.at(0)));
    for (int dv = 0; dv < 2; ++dv) {
        int soma = 0;
        for (int i = 0; i < n.size(); ++i) soma += n.at(i).digitValue() * (n.size() + 1 - i);
        const int resto = soma % 11;
        n += QChar('0' + (resto < 2 ? 0 : 11 - resto));
    }
    return n;
}

struct Listas {
    std::vector<int> embalados, precisos, caixas, pesados, etiquetas, faixa;
};

Listas listas(const Catalogo& c)
{
    Listas l;
    for (int i = 0; i < int(c.produtos.size()); ++i) {
        const ItemCatalogo& p = c.em(i);
        if (!p.faixas.empty()) {
            if (p.embcod == 1) l.faixa.push_back(i);
            continue;
        }
        if (p.etiqueta) l.etiquetas.push_back(i);
        if (p.pesado) {
            l.pesados.push_back(i);
            continue;
        }
        if (p.etiqueta) continue;
        if (p.embcod != 1) {
            if (!p.codbar.isEmpty()) l.caixas.push_back(i);
            continue;
        }
        l.embalados.push_back(i);
        if (p.preco.raw() % 100 != 0) l.precisos.push_back(i);
    }
    return l;
}

int um(Sorteio& r, const std::vector<int>& v) { return v[size_t(r.entre(0, int(v.size()) - 1))]; }

// "3X", "1,5x" or nothing before the code.
QString prefixo(Sorteio& r, Decimal qt, bool sempre)
{
    if (!sempre && qt == Decimal(1) && r.chance(85)) return QString();
    return TextoDigitado(qt) + (r.chance(80) ? "X" : "x");
}

LinhaPlano linhaUnidade(Sorteio& r, const Catalogo& c, int produto, bool inteira)
{
    const ItemCatalogo& p = c.em(produto);
    LinhaPlano l;
    l.produto = produto;
    const int k = r.entre(1, 100);
    if (k <= 60) l.qt = Decimal(1);
    else if (k <= 90 || inteira) l.qt = Decimal(r.entre(2, 12));
    else l.qt = milesimos(r.entre(1, 5000));
    const bool barras = !p.codbar.isEmpty() && (p.embcod != 1 || r.chance(50));
    l.forma = barras ? LinhaPlano::Forma::Barras : LinhaPlano::Forma::Codigo;
    l.texto = prefixo(r, l.qt, false) + (barras ? p.codbar : QString::number(p.procod));
    return l;
}

LinhaPlano linhaPesada(Sorteio& r, const Catalogo& c, int produto)
{
    LinhaPlano l;
    l.produto = produto;
    l.forma = LinhaPlano::Forma::Codigo;
    const int k = r.entre(1, 100);
    if (k <= 10) l.qt = Decimal(1);
    else if (k <= 30) l.qt = Decimal::deUnidades(r.entre(1, 500), 2);
    else l.qt = milesimos(r.entre(5, 5000));
    l.texto = prefixo(r, l.qt, false) + QString::number(c.em(produto).procod);
    return l;
}

LinhaPlano linhaEtiqueta(Sorteio& r, const Catalogo& c, int produto)
{
    LinhaPlano l;
    l.produto = produto;
    l.forma = LinhaPlano::Forma::Etiqueta;
    const int k = r.entre(1, 100);
    l.etiqueta = centavos(k <= 60 ? r.entre(1, 5000) : k <= 90 ? r.entre(5000, 30000) : r.entre(30000, 99999));
    l.qt = l.etiqueta / c.em(produto).preco;
    l.texto = EtiquetaBalanca(c.em(produto).procod, l.etiqueta);
    // a few cents of a dear product weigh less than the quantity's last
    // decimal: the screen refuses such a label as a quantity of zero
    l.zero = l.qt.isZero();
    return l;
}

// A line the screen must refuse: quantity zero, by code or barcode.
LinhaPlano linhaZero(Sorteio& r, const Catalogo& c, const Listas& ls)
{
    const int produto = um(r, ls.embalados);
    const ItemCatalogo& p = c.em(produto);
    LinhaPlano l;
    l.produto = produto;
    l.zero = true;
    l.qt = Decimal();
    const bool barras = !p.codbar.isEmpty() && r.chance(70);
    l.forma = barras ? LinhaPlano::Forma::Barras : LinhaPlano::Forma::Codigo;
    l.texto = (r.chance(70) ? QString("0X") : QString("0,000X")) + (barras ? p.codbar : QString::number(p.procod));
    return l;
}

// Inserts a step somewhere after the line was typed.
void inserirDepois(Sorteio& r, std::vector<PassoPlano>& passos, PassoPlano p)
{
    size_t digitado = 0;
    for (size_t i = 0; i < passos.size(); ++i)
        if (passos[i].tipo == PassoPlano::Tipo::Digitar && passos[i].linha == p.linha) digitado = i;
    const int pos = r.entre(int(digitado) + 1, int(passos.size()));
    passos.insert(passos.begin() + pos, p);
}

const char* kPercItem[] = {"1", "2.5", "5", "7.5", "10", "12.5", "15", "33.33"};
const char* kPercTotal[] = {"1", "2", "2.5", "3", "5", "7.5", "10"};

Decimal ler(const char* t) { return *Decimal::parse(t); }

}  // namespace

VendaPlano PlanejarVenda(uint64_t semente, const Catalogo& c)
{
    Sorteio r(semente);
    const Listas ls = listas(c);
    VendaPlano v;
    v.semente = semente;
    const int n = r.entre(1, 25);

    // a band group: lines of one product with quantity pricing, one of them
    // perhaps cancelled
    int cancelarFaixa = -1;
    if (!ls.faixa.empty() && n >= 2 && r.chance(30)) {
        const int produto = um(r, ls.faixa);
        const int k = std::min(n, r.entre(2, 4));
        for (int i = 0; i < k; ++i) v.linhas.push_back(linhaUnidade(r, c, produto, true));
        if (r.chance(50)) cancelarFaixa = r.entre(0, k - 1);
    }
    while (int(v.linhas.size()) < n) {
        const int k = r.entre(1, 100);
        if (k <= 30 || ls.precisos.empty()) v.linhas.push_back(linhaUnidade(r, c, um(r, ls.embalados), false));
        else if (k <= 55) v.linhas.push_back(linhaUnidade(r, c, um(r, ls.precisos), false));
        else if (k <= 62 && !ls.caixas.empty()) v.linhas.push_back(linhaUnidade(r, c, um(r, ls.caixas), false));
        else if (k <= 80 && !ls.pesados.empty()) v.linhas.push_back(linhaPesada(r, c, um(r, ls.pesados)));
        else if (k <= 92 && !ls.etiquetas.empty()) v.linhas.push_back(linhaEtiqueta(r, c, um(r, ls.etiquetas)));
        else v.linhas.push_back(linhaUnidade(r, c, um(r, ls.embalados), false));
    }
    // the band group somewhere in the sale, not always first
    if (cancelarFaixa >= 0 || (!v.linhas.empty() && !c.em(v.linhas.front().produto).faixas.empty())) {
        const int k = r.entre(0, int(v.linhas.size()) - 1);
        std::rotate(v.linhas.begin(), v.linhas.begin() + k, v.linhas.end());
        if (cancelarFaixa >= 0) cancelarFaixa = (cancelarFaixa - k + int(v.linhas.size())) % int(v.linhas.size());
    }
    // a line of quantity zero among the others
    if (r.chance(6)) {
        const int pos = r.entre(1, int(v.linhas.size()));
        v.linhas.insert(v.linhas.begin() + pos, linhaZero(r, c, ls));
        if (cancelarFaixa >= pos) ++cancelarFaixa;
    }

    for (int i = 0; i < int(v.linhas.size()); ++i) v.passos.push_back({PassoPlano::Tipo::Digitar, i});

    // cancellations: one of the band group, and now and then another line,
    // always leaving a line to pay
    auto validas = [&v] {
        int n = 0;
        for (const LinhaPlano& l : v.linhas) n += !l.zero && !l.cancelada;
        return n;
    };
    if (cancelarFaixa >= 0 && validas() > 1) {
        v.linhas[size_t(cancelarFaixa)].cancelada = true;
        inserirDepois(r, v.passos, {PassoPlano::Tipo::Cancelar, cancelarFaixa});
    }
    if (r.chance(12) && validas() > 1) {
        const int i = r.entre(0, int(v.linhas.size()) - 1);
        if (!v.linhas[size_t(i)].zero && !v.linhas[size_t(i)].cancelada) {
            v.linhas[size_t(i)].cancelada = true;
            inserirDepois(r, v.passos, {PassoPlano::Tipo::Cancelar, i});
        }
    }

    // something to pay: tiny lines may come to nothing
    if (Calcular(v, c).bruto < Decimal::deUnidades(10, 2)) {
        LinhaPlano l = linhaUnidade(r, c, um(r, ls.embalados), true);
        v.linhas.push_back(l);
        v.passos.push_back({PassoPlano::Tipo::Digitar, int(v.linhas.size()) - 1});
    }

    // item discounts on lines that are neither band-priced nor cancelled
    if (r.chance(30)) {
        const int quantos = r.entre(1, 2);
        for (int d = 0, tentativas = 0; d < quantos && tentativas < 10; ++tentativas) {
            const int i = r.entre(0, int(v.linhas.size()) - 1);
            LinhaPlano& l = v.linhas[size_t(i)];
            if (l.zero || l.cancelada || l.desconto || !c.em(l.produto).faixas.empty()) continue;
            const Decimal valor =
                l.forma == LinhaPlano::Forma::Etiqueta ? l.etiqueta : ValorLinha(l.qt, c.em(l.produto).preco);
            if (valor < Decimal::deUnidades(5, 2)) continue;
            if (r.chance(50)) {
                const int cents = int(valor.emUnidades(2, Arredondamento::Truncar));
                l.desconto = 'V';
                l.descontoDigitado = centavos(r.entre(1, std::max(1, std::min(cents - 1, cents * 30 / 100))));
                l.descontoTexto = TextoValor(l.descontoDigitado);
            } else {
                l.desconto = 'P';
                l.descontoDigitado = ler(kPercItem[r.entre(0, 7)]);
                l.descontoTexto = TextoDigitado(l.descontoDigitado);
            }
            inserirDepois(r, v.passos, {PassoPlano::Tipo::DescontoItem, i});
            ++d;
        }
    }

    if (r.chance(30)) v.cpf = cpfValido(r);

    // the discount on the total, from what the lines come to
    const Decimal bruto = Calcular(v, c).bruto;
    if (bruto >= Decimal(1) && r.chance(25)) {
        if (r.chance(50)) {
            const int cents = int(bruto.emUnidades(2, Arredondamento::Truncar));
            v.descontoTotal = 'V';
            v.descontoTotalDigitado = centavos(r.entre(1, std::max(1, cents * 8 / 100)));
            v.descontoTotalTexto = TextoValor(v.descontoTotalDigitado);
        } else {
            v.descontoTotal = 'P';
            v.descontoTotalDigitado = ler(kPercTotal[r.entre(0, 6)]);
            v.descontoTotalTexto = TextoDigitado(v.descontoTotalDigitado);
        }
    }

    auto pagamento = [](int tecla, const char* findes, int permil) {
        PagamentoPlano p;
        p.tecla = tecla;
        p.findes = findes;
        p.permil = permil;
        return p;
    };
    auto dinheiro = [&r, &pagamento](bool troco) {
        PagamentoPlano p = pagamento(1, "DINHEIRO", 0);
        if (troco) {
            if (r.chance(60)) p.trocoNota = std::vector<int>{2, 5, 10, 20, 50, 100}[size_t(r.entre(0, 5))];
            else p.trocoCentavos = r.entre(1, 999);
        }
        return p;
    };
    auto nsu = [&r] { return QString::number(r.entre(100000, 999999)); };
    const int k = r.entre(1, 100);
    if (k <= 40) {
        v.pagamentos.push_back(dinheiro(false));
    } else if (k <= 65) {
        v.pagamentos.push_back(dinheiro(true));
    } else if (k <= 80) {
        v.pagamentos.push_back(pagamento(2, "CHEQUE", r.entre(100, 800)));
        v.pagamentos.push_back(dinheiro(r.chance(50)));
    } else if (k <= 90) {
        v.pagamentos.push_back(pagamento(2, "CHEQUE", r.entre(100, 600)));
        PagamentoPlano pos = pagamento(3, "POS DEB", r.entre(100, 800));
        pos.nsu = nsu();
        v.pagamentos.push_back(pos);
        v.pagamentos.push_back(dinheiro(true));
    } else {
        PagamentoPlano pos = pagamento(4, "POS CRED", 0);
        pos.nsu = nsu();
        v.pagamentos.push_back(pos);
    }
    return v;
}

// ---------------------------------------------------------------- expected

Esperado Calcular(const VendaPlano& v, const Catalogo& c)
{
    Esperado e;
    const size_t n = v.linhas.size();
    e.valor.assign(n, Decimal());
    e.qt.assign(n, Decimal());
    e.faixa.assign(n, false);
    for (size_t i = 0; i < n; ++i) {
        const LinhaPlano& l = v.linhas[i];
        if (l.zero) continue;
        e.qt[i] = l.qt;
        e.valor[i] = l.forma == LinhaPlano::Forma::Etiqueta ? l.etiqueta : ValorLinha(l.qt, c.em(l.produto).preco);
    }

    // quantity bands over the valid lines of each product
    for (int p = 0; p < int(c.produtos.size()); ++p) {
        const ItemCatalogo& prod = c.em(p);
        if (prod.faixas.empty()) continue;
        Decimal soma;
        bool tem = false;
        for (const LinhaPlano& l : v.linhas)
            if (l.produto == p && !l.zero && !l.cancelada && l.forma != LinhaPlano::Forma::Etiqueta) {
                soma += l.qt;
                tem = true;
            }
        if (!tem) continue;
        for (const Faixa& f : prod.faixas) {
            if (soma < Decimal(f.de) || soma > Decimal(f.ate)) continue;
            const Decimal preco = f.preco ? *f.preco : PrecoFaixaPercentual(prod.preco, f.perc);
            for (size_t i = 0; i < n; ++i) {
                const LinhaPlano& l = v.linhas[i];
                if (l.produto != p || l.zero || l.cancelada || l.forma == LinhaPlano::Forma::Etiqueta) continue;
                e.valor[i] = ValorLinha(l.qt, preco);
                e.faixa[i] = true;
            }
            break;
        }
    }

    for (size_t i = 0; i < n; ++i) {
        const LinhaPlano& l = v.linhas[i];
        if (l.zero || l.cancelada) continue;
        if (l.desconto == 'V') e.valor[i] -= l.descontoDigitado;
        else if (l.desconto == 'P') e.valor[i] -= DescontoPercentual(e.valor[i], l.descontoDigitado);
        e.bruto += e.valor[i];
    }
    if (v.descontoTotal == 'V') e.desconto = v.descontoTotalDigitado;
    else if (v.descontoTotal == 'P') e.desconto = DescontoPercentual(e.bruto, v.descontoTotalDigitado);
    e.total = e.bruto - e.desconto;
    return e;
}
