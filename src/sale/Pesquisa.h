#pragma once
// The product search (TFormPro) and the customer search (TFormCli): a list
// that follows what the operator types, searched on the column the grid is
// on. The view shows the rows, keeps Linha and the column in step with the
// grid, and hands every key to FormKeyDown before the grid sees it.
//
//     TFormPro f(conn);
//     f.Acao = "VENDA";
//     f.FormShow();
//     operatorPort().executar(f);
//     if (f.ProdutoSelecionado) ... f.campo("procod") ...
#include <QString>
#include <QStringList>
#include <functional>
#include <qnamespace.h>
#include <vector>

#include "db/Connection.h"
#include "sale/IndiceBusca.h"
#include "util/OperatorPort.h"

class TFormPesquisa : public FormModal {
public:
    struct Coluna {
        // how the grid shows it: the description takes the free width,
        // amounts are right-aligned
        enum Tipo { Texto, Descricao, Valor };
        QString titulo;   // grid caption
        QString campo;    // column of the list query
        Tipo tipo = Texto;
    };

    // Rows fetched per query: the list shows the first screen at once and
    // fetches the next page when the grid reaches the end.
    static constexpr int kPagina = 50;

    QString Caption;       // title panel
    QString LabelBusca;    // the search column's title in upper case
    QString EditBusca;     // the search text
    static const QString kDica;   // "F3 para limpar campo de busca."

    const std::vector<Coluna>& colunas() const { return colunas_; }
    int ColunaAtual() const { return coluna_; }
    int Linha = 0;         // the grid's current row
    int Geracao = 0;       // raised at every new search (the view starts over)

    int linhas() const { return int(linhas_.size()); }
    // A cell of the list, by grid column.
    Value valor(int linha, int coluna) const;
    // A column of the current row by name (any column the query selects).
    Value campo(const QString& nome) const;
    // More matching rows exist beyond the ones fetched.
    bool temMais() const { return temMais_; }
    void carregarMais();

    // On show: selection cleared, list reopened, start column selected.
    void FormShow();
    // The grid moved to another column: the search starts over on it.
    void selecionarColuna(int coluna);
    // A key before the grid: `texto` is what it types. True when the form
    // took it; false leaves it to the grid (arrows, paging).
    bool FormKeyDown(int key, Qt::KeyboardModifiers mods, const QString& texto);

    // Called after every change the view must draw.
    std::function<void()> observer;

    // Set by a view that runs the search when its event queue is empty:
    // characters typed in a burst then cost one query. Any other key, a
    // column change or consultarPendente() runs the search that is due.
    bool consultaAdiada = false;
    bool consultaPendente() const { return pendente_; }
    void consultarPendente();

    // The statements of the list on the current column, the search text
    // bound as :0: the plain list (rows from `deslocamento`; no search while
    // the text is empty), the search among the first rows of the list, and
    // the search among all rows.
    QString sqlLista(int deslocamento = 0) const;
    QString sqlSonda() const;
    QString sqlTodas() const;
    // The pattern bound for a search text: contains, any wildcard typed
    // matched as itself.
    static QString padraoBusca(const QString& texto);

protected:
    TFormPesquisa(Connection& c, std::vector<Coluna> colunas);
    // "select ... from ... [where ...]": the list without search and order.
    virtual QString sqlBase() const = 0;
    virtual bool baseTemWhere() const = 0;
    virtual QString ordem() const = 0;
    virtual int colunaInicial() const = 0;
    // Enter on a non-empty list closes with a choice (otherwise it only
    // empties the search text).
    virtual bool enterSeleciona() const = 0;
    virtual void marcarSelecionado(bool sim) = 0;
    // Rows of the list a search looks at first (0: the plain list only).
    virtual int sondaLinhas() const { return 0; }
    // Another way to the same rows of a search; false leaves it to the list
    // statements. `continuar`: the next page after the rows already given.
    virtual bool buscaIndexada(bool /*continuar*/) { return false; }
    // What a buscaIndexada found: the columns, the rows, and whether more
    // may follow.
    void receber(const QStringList& nomes, std::vector<std::vector<Value>> linhas, bool mais, bool continuar);
    Connection& conexao() { return c_; }

private:
    QString condicao() const;
    void reabrir();
    void buscarDepois();
    void buscar(int deslocamento);
    void notificar() { if (observer) observer(); }

    Connection& c_;
    std::vector<Coluna> colunas_;
    int coluna_ = 0;
    QStringList nomes_;
    std::vector<std::vector<Value>> linhas_;
    bool temMais_ = false;
    bool pendente_ = false;
};

class TFormPro : public TFormPesquisa {
public:
    explicit TFormPro(Connection& c);
    QString nomeForm() const override { return QStringLiteral("TFormPro"); }

    QString Acao;                 // "VENDA": Enter chooses; anything else browses
    bool ProdutoSelecionado = false;

protected:
    QString sqlBase() const override;
    bool baseTemWhere() const override { return true; }
    QString ordem() const override;
    int colunaInicial() const override;
    bool enterSeleciona() const override { return Acao == QLatin1String("VENDA"); }
    void marcarSelecionado(bool sim) override { ProdutoSelecionado = sim; }
    // A text of one or two letters has no trigram to look up, so the list
    // itself is looked through further before reading every row.
    int sondaLinhas() const override { return EditBusca.size() < 3 ? 20000 : 3000; }
    // The description column goes through the summary of the list when the
    // database has one.
    bool buscaIndexada(bool continuar) override;

private:
    std::optional<IndiceBusca::Cursor> cursor_;
};

class TFormCli : public TFormPesquisa {
public:
    explicit TFormCli(Connection& c);
    QString nomeForm() const override { return QStringLiteral("TFormCli"); }

    bool ClienteSelecionado = false;

protected:
    QString sqlBase() const override;
    bool baseTemWhere() const override { return false; }
    QString ordem() const override;
    int colunaInicial() const override { return 2; }   // "Fantasia"
    bool enterSeleciona() const override { return true; }
    void marcarSelecionado(bool sim) override { ClienteSelecionado = sim; }
};
