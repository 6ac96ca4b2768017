#include "payment/TefJanelas.h"

#include <algorithm>

namespace {

bool digito(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "1234567" (cents) -> "12.345,67"
QString formatarCentavos(const QString& digitos)
{
    QString s = digitos;
    while (s.size() < 3) s.prepend(QLatin1Char('0'));
    const QString inteiro = s.left(s.size() - 2);
    QString agrupado;
    for (int i = 0; i < inteiro.size(); ++i) {
        if (i > 0 && (inteiro.size() - i) % 3 == 0) agrupado += QLatin1Char('.');
        agrupado += inteiro[i];
    }
    return agrupado + QLatin1Char(',') + s.right(2);
}

QString semZerosAEsquerda(QString digitos)
{
    int i = 0;
    while (i < digitos.size() && digitos[i] == QLatin1Char('0')) ++i;
    return digitos.mid(i);
}

} // namespace

int ContarQuebrasLinha(const QString& texto)
{
    int n = 0;
    for (int i = 0; i < texto.size(); ++i) {
        if (texto[i] == QLatin1Char('\n')) ++n;
        else if (texto[i] == QLatin1Char('\r')) {
            ++n;
            if (i + 1 < texto.size() && texto[i + 1] == QLatin1Char('\n')) ++i;
        }
    }
    return n;
}

// ---- menu ----------------------------------------------------------------

void TFormMenuTEF::selecionar(int indice)
{
    if (indice >= 0 && indice < Opcoes.size()) ItemSelecionado = indice;
}

bool TFormMenuTEF::ok()
{
    if (ItemSelecionado < 0 || ItemSelecionado >= Opcoes.size()) return false;
    fechar(mrOk);
    return true;
}

bool TFormMenuTEF::voltar()
{
    if (!UsaBotaoVoltar) return false;
    fechar(mrVoltar);
    return true;
}

bool TFormMenuTEF::teclaDigito(QChar c)
{
    if (!UsaTeclasDeAtalho || !digito(c)) return false;
    const QString prefixo = QString(c) + QStringLiteral(" - ");
    for (int i = 0; i < Opcoes.size(); ++i) {
        if (Opcoes[i].startsWith(prefixo)) {
            selecionar(i);
            return ok();
        }
    }
    return false;
}

// ---- field ---------------------------------------------------------------

void TFormObtemCampo::preparar() const
{
    if (preparado_) return;
    preparado_ = true;
    if (valor()) {
        // the initial text is re-formatted like any change: its digits are cents
        QString d;
        for (QChar c : ValorInicial)
            if (digito(c)) d += c;
        entrada_ = semZerosAEsquerda(d);
        return;
    }
    // an initial value already laid out on the mask keeps only its input positions
    if (Mascara.contains(QLatin1Char('*')) && ValorInicial.size() == Mascara.size()) {
        QString e;
        bool confere = true;
        for (int i = 0; i < Mascara.size() && confere; ++i) {
            if (Mascara[i] == QLatin1Char('*')) e += ValorInicial[i];
            else confere = ValorInicial[i] == Mascara[i];
        }
        if (confere) {
            entrada_ = e;
            return;
        }
    }
    // set as given, past the limits if so: OK then tells the operator
    entrada_ = ValorInicial;
}

int TFormObtemCampo::tamanhoMinimo() const
{
    if (!valor() && TamanhoMinimo <= 0) return int(Mascara.count(QLatin1Char('*')));
    return TamanhoMinimo;
}

int TFormObtemCampo::tamanhoMaximo() const
{
    if (valor()) return TamanhoMaximo > 0 ? TamanhoMaximo + 1 : 0;
    if (TamanhoMaximo <= 0) return int(Mascara.count(QLatin1Char('*')));
    return TamanhoMaximo;
}

int TFormObtemCampo::tamanho() const
{
    preparar();
    if (valor()) return int(std::max<qsizetype>(entrada_.size(), 3)) + 1;
    return int(entrada_.size());
}

bool TFormObtemCampo::aceita(QChar c) const
{
    switch (Tipo) {
    case tcoNumeric:
    case tcoCurrency:
    case tcoDecimal:
        return digito(c);
    case tcoAlfa:
        return c.isLetter();
    case tcoAlfaNum:
        return c.isLetter() || digito(c);
    case tcoString:
        break;
    }
    return c.isPrint();
}

void TFormObtemCampo::acrescentar(QChar c)
{
    if (!aceita(c)) return;
    if (Tipo == tcoAlfa || Tipo == tcoAlfaNum) c = c.toUpper();
    const QString antes = entrada_;
    entrada_ += c;
    if (valor()) entrada_ = semZerosAEsquerda(entrada_);
    const int maximo = tamanhoMaximo();
    if (maximo > 0 && tamanho() > maximo) entrada_ = antes;
}

void TFormObtemCampo::digitar(const QString& texto)
{
    preparar();
    for (QChar c : texto) acrescentar(c);
}

void TFormObtemCampo::apagar()
{
    preparar();
    entrada_.chop(1);
}

void TFormObtemCampo::limpar()
{
    preparar();
    entrada_.clear();
}

QString TFormObtemCampo::textoClaro() const
{
    preparar();
    if (valor()) {
        const QString v = formatarCentavos(entrada_);
        return Tipo == tcoCurrency ? QStringLiteral("R$ ") + v : v;
    }
    if (!Mascara.contains(QLatin1Char('*'))) return entrada_;
    // literals go in as the input reaches them; trailing ones once it is full
    QString r;
    int k = 0;
    int i = 0;
    for (; i < Mascara.size() && k < entrada_.size(); ++i)
        r += Mascara[i] == QLatin1Char('*') ? entrada_[k++] : Mascara[i];
    if (k == Mascara.count(QLatin1Char('*'))) r += Mascara.mid(i);
    return r + entrada_.mid(k);
}

QString TFormObtemCampo::textoExibido() const
{
    const QString t = textoClaro();
    return Ocultar ? QString(t.size(), QLatin1Char('*')) : t;
}

QString TFormObtemCampo::Resposta() const
{
    if (!valor()) return textoClaro();
    const QString v = formatarCentavos(entrada_);
    QString r;
    for (QChar c : v)
        if (c != QLatin1Char('.')) r += c == QLatin1Char(',') ? QLatin1Char('.') : c;
    return r;
}

bool TFormObtemCampo::ok()
{
    const int n = tamanho();
    if (n < tamanhoMinimo()) {
        Mensagem(QStringLiteral("O Tamanho Mínimo para este campo e: ") + QString::number(tamanhoMinimo()),
                 tmInformacao);
        return false;
    }
    const int maximo = tamanhoMaximo();
    if (maximo > 0 && n > maximo) {
        Mensagem(QStringLiteral("O Tamanho Maximo para este campo e: ") + QString::number(maximo), tmInformacao);
        return false;
    }
    fechar(mrOk);
    return true;
}

bool TFormObtemCampo::voltar()
{
    if (!UsaBotaoVoltar) return false;
    fechar(mrVoltar);
    return true;
}

bool TFormObtemCampo::enter()
{
    if (tamanho() < tamanhoMinimo()) return false;
    return ok();
}

// ---- message -------------------------------------------------------------

bool TFormExibeMensagem::contando() const
{
    return TempoEspera >= 1 && !parado_ && !fechado();
}

void TFormExibeMensagem::passar(int ms)
{
    if (!contando()) return;
    decorrido_ += ms;
    if (decorrido_ >= TempoEspera) fechar(mrOk);
}

QString TFormExibeMensagem::textoBotao() const
{
    if (!contando()) return QStringLiteral("OK");
    const int restante = TempoEspera - decorrido_;
    return QStringLiteral("OK (%1)").arg((restante + 999) / 1000);
}

// ---- PayGo Web -----------------------------------------------------------

QString MascaraPayGoParaJanela(const QString& mascaraPayGo)
{
    QString m = mascaraPayGo;
    return m.replace(QLatin1Char('@'), QLatin1Char('*'));
}

TTipoCampo TipoCampoPayGo(const QString& mascaraPayGo, int tipoDefinicao)
{
    const QString m = MascaraPayGoParaJanela(mascaraPayGo);
    if (m.contains(QStringLiteral("R$")) || m.contains(QStringLiteral("*.***,**"))
        || m.contains(QStringLiteral("******,**")))
        return tcoCurrency;
    switch (tipoDefinicao) {
    case 0:
        return tcoString;
    case 1:
        return m.contains(QStringLiteral("*,**")) ? tcoDecimal : tcoNumeric;
    case 2:
        return tcoAlfa;
    case 3:
        return tcoAlfaNum;
    default:
        return tcoString;
    }
}
