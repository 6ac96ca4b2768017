#include "sale/Pesquisa.h"
#include "sale/Registro.h"

#include "db/Query.h"

const QString TFormPesquisa::kDica = QStringLiteral("F3 para limpar campo de busca.");

namespace {
// Runs the list statement unprepared, so the server plans it for the text
// actually typed: a common word is served best by walking the description
// index in order, a rare one by the trigram index, and a plan kept for any
// text would pick one of them for both.
Result abrirLista(Connection& c, const QString& sql, const std::vector<Value>& params)
{
    const SqlConvertido s = ConverterParametros(sql);
    try {
        return c.execUnico(s.sql, VincularParametros(s, Parametro(params), sql));
    } catch (const DbError& e) {
        throw DbError("Erro na abertura da tabela\r\r" + e.texto() + "\r\r" + sql, e.sqlState(), e.tipo());
    }
}
}  // namespace

TFormPesquisa::TFormPesquisa(Connection& c, std::vector<Coluna> colunas) : c_(c), colunas_(std::move(colunas)) {}

QString TFormPesquisa::padraoBusca(const QString& texto)
{
    // backslash is the escape of "like"; a typed %, _ or \ stands for itself
    QString p;
    p.reserve(texto.size() + 2);
    p += '%';
    for (QChar ch : texto) {
        if (ch == '\\' || ch == '%' || ch == '_') p += '\\';
        p += ch;
    }
    p += '%';
    return p;
}

QString TFormPesquisa::condicao() const
{
    return (baseTemWhere() ? "\nand " : "\nwhere ") + colunas_[size_t(coluna_)].campo + "::text ilike :0";
}

QString TFormPesquisa::sqlLista(int deslocamento) const
{
    QString sql = sqlBase();
    if (!EditBusca.isEmpty()) sql += condicao();
    sql += "\n" + ordem() + "\nlimit " + QString::number(kPagina);
    if (deslocamento > 0) sql += " offset " + QString::number(deslocamento);
    return sql;
}

QString TFormPesquisa::sqlSonda() const
{
    // the first rows in list order, filtered: served by the list's index
    return "select * from (\n" + sqlBase() + "\n" + ordem() + "\nlimit " + QString::number(sondaLinhas()) +
           ") s" + "\nwhere " + colunas_[size_t(coluna_)].campo + "::text ilike :0\n" + ordem() + "\nlimit " +
           QString::number(kPagina);
}

QString TFormPesquisa::sqlTodas() const
{
    // "offset 0" keeps the inner select apart, so it is planned to find
    // every match (the trigram index) instead of walking the list's order
    return "select * from (\n" + sqlBase() + condicao() + "\noffset 0) s\n" + ordem() + "\nlimit " +
           QString::number(kPagina);
}

void TFormPesquisa::receber(const QStringList& nomes, std::vector<std::vector<Value>> linhas, bool mais,
                            bool continuar)
{
    if (!continuar) {
        linhas_.clear();
        nomes_ = nomes;
    }
    for (auto& l : linhas) linhas_.push_back(std::move(l));
    temMais_ = mais;
}

void TFormPesquisa::buscar(int deslocamento)
{
    if (!EditBusca.isEmpty() && buscaIndexada(deslocamento > 0)) return;
    Result r;
    if (EditBusca.isEmpty()) {
        // an empty search text lists every row, as on show
        r = abrirLista(c_, sqlLista(deslocamento), {});
    } else if (deslocamento > 0 || sondaLinhas() == 0) {
        r = abrirLista(c_, sqlLista(deslocamento), {padraoBusca(EditBusca)});
    } else {
        // A common text fills the first page within the first rows of the
        // list; any other is looked for among all rows and the first page
        // sorted out of the matches. Walking the list until enough rows
        // match would take the whole list for a word all of whose matches
        // sort late (every product of a kind that starts with it).
        const std::vector<Value> p{padraoBusca(EditBusca)};
        r = abrirLista(c_, sqlSonda(), p);
        if (r.rows() < kPagina) r = abrirLista(c_, sqlTodas(), p);
    }
    if (deslocamento == 0) {
        linhas_.clear();
        nomes_.clear();
        for (int i = 0; i < r.cols(); ++i) nomes_ << r.colName(i);
    }
    for (int l = 0; l < r.rows(); ++l) {
        std::vector<Value> linha;
        linha.reserve(size_t(r.cols()));
        for (int i = 0; i < r.cols(); ++i) linha.push_back(r.value(l, i));
        linhas_.push_back(std::move(linha));
    }
    temMais_ = r.rows() == kPagina;
}

void TFormPesquisa::buscarDepois()
{
    if (!consultaAdiada) return reabrir();
    pendente_ = true;
    notificar();
}

void TFormPesquisa::reabrir()
{
    buscar(0);
    Linha = 0;
    ++Geracao;
    notificar();
}

void TFormPesquisa::consultarPendente()
{
    if (!pendente_) return;
    pendente_ = false;
    reabrir();
}

void TFormPesquisa::carregarMais()
{
    if (!temMais_) return;
    buscar(linhas());
    notificar();
}

Value TFormPesquisa::valor(int linha, int coluna) const
{
    if (linha < 0 || linha >= linhas() || coluna < 0 || coluna >= int(colunas_.size())) return Value();
    const int i = nomes_.indexOf(colunas_[size_t(coluna)].campo);
    return i < 0 ? Value() : linhas_[size_t(linha)][size_t(i)];
}

Value TFormPesquisa::campo(const QString& nome) const
{
    const int i = nomes_.indexOf(nome);
    if (i < 0 || Linha < 0 || Linha >= linhas()) return Value();
    return linhas_[size_t(Linha)][size_t(i)];
}

void TFormPesquisa::FormShow()
{
    marcarSelecionado(false);
    EditBusca.clear();
    coluna_ = colunaInicial();
    LabelBusca = colunas_[size_t(coluna_)].titulo.toUpper();
    reabrir();
}

void TFormPesquisa::selecionarColuna(int coluna)
{
    if (coluna < 0 || coluna >= int(colunas_.size()) || coluna == coluna_) return;
    consultarPendente();
    coluna_ = coluna;
    EditBusca.clear();
    LabelBusca = colunas_[size_t(coluna_)].titulo.toUpper();
    notificar();
}

bool TFormPesquisa::FormKeyDown(int key, Qt::KeyboardModifiers mods, const QString& texto)
{
    mods &= ~(Qt::KeypadModifier | Qt::ShiftModifier);
    try {
        const bool caractere = key == Qt::Key_Backspace || (!texto.isEmpty() && texto.at(0).isPrint());
        if (!caractere && key != Qt::Key_Escape) consultarPendente();
        switch (key) {
        case Qt::Key_Escape:
            marcarSelecionado(false);
            fechar(mrCancel);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (linhas() == 0) return true;
            if (enterSeleciona()) {
                marcarSelecionado(true);
                fechar(mrOk);
            } else {
                EditBusca.clear();
                notificar();
            }
            return true;
        case Qt::Key_F3:
            // the list stays as it is until the next character
            EditBusca.clear();
            notificar();
            return true;
        case Qt::Key_Backspace:
            EditBusca.chop(1);
            buscarDepois();
            return true;
        default:
            break;
        }
        if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        if (texto.isEmpty()) return false;
        for (QChar ch : texto)
            if (!ch.isPrint()) return false;
        if (texto == QLatin1String(" ") && EditBusca.isEmpty()) return true;
        EditBusca += texto.toUpper();
        buscarDepois();
        return true;
    } catch (const EAbort&) {
        qCDebug(lcSale, "pesquisa abandonada");
        return true;
    } catch (const DbError& e) {
        qCWarning(lcSale, "pesquisa: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem(e.texto(), tmAdvertencia);
        return true;
    }
}

// --- products

TFormPro::TFormPro(Connection& c)
    : TFormPesquisa(c, {{"Código", "procod"},
                        {"Cód.Barras", "procodbar"},
                        {"Produto", "prodes", Coluna::Descricao},
                        {"Embalagem", "proemb"},
                        {"Un", "proun"},
                        {"Valor", "provl", Coluna::Valor}})
{
}

QString TFormPro::sqlBase() const
{
    return "select procod,procodbar,prodes,proemb,proun,provl,probalanca,proembcod\n"
           "from pro\n"
           "where prosta='A'";
}

// the code and packaging after the description keep the pages of a long
// list in one order
QString TFormPro::ordem() const { return "order by prodes, procod, proembcod"; }

bool TFormPro::buscaIndexada(bool continuar)
{
    if (colunas()[size_t(ColunaAtual())].campo != QLatin1String("prodes")) return false;
    std::optional<IndiceBusca::Pagina> p;
    if (!continuar) p = IndiceBusca::buscar(conexao(), EditBusca, kPagina);
    else if (cursor_) p = IndiceBusca::continuar(conexao(), *cursor_, kPagina);
    if (!p) {
        cursor_.reset();
        return false;
    }
    cursor_ = p->cursor;
    if (p->colunas.isEmpty()) p->colunas = QStringList{"procod", "procodbar", "prodes", "proemb",
                                                       "proun", "provl", "probalanca", "proembcod"};
    receber(p->colunas, std::move(p->linhas), !p->fim, continuar);
    return true;
}

int TFormPro::colunaInicial() const { return Acao == QLatin1String("VENDA") ? 2 : 1; }

// --- customers

TFormCli::TFormCli(Connection& c)
    : TFormPesquisa(c, {{"Código", "clicod"},
                        {"CPF", "clicnpjcpf"},
                        {"Fantasia", "clifan"},
                        {"Razão Social", "clides", Coluna::Descricao}})
{
}

QString TFormCli::sqlBase() const
{
    return "select *\n"
           "from cli";
}

QString TFormCli::ordem() const { return "order by clifan, clicod"; }
