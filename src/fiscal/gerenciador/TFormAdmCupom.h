#pragma once
// Correction of one sale's tax data before its document is sent again: the
// sale row and its items, a few columns editable, kept in memory until
// "Gravar" writes them all in one transaction.
//
//     TFormAdmCupom f(conn);
//     f.CupCod = 42;
//     f.FormShow();
//     operatorPort().executar(f);   // the view edits through definir()
//     f.FormClose();
#include <QString>
#include <map>
#include <vector>

#include "db/Connection.h"
#include "util/OperatorPort.h"

class TFormAdmCupom : public FormModal {
public:
    enum class Grade { Cupom, Itens };
    struct Coluna {
        QString titulo;
        QString campo;
        bool somenteLeitura;
    };
    static const std::vector<Coluna>& colunas(Grade g);

    explicit TFormAdmCupom(Connection& c) : c_(c) {}
    QString nomeForm() const override { return QStringLiteral("TFormAdmCupom"); }

    int CupCod = 0;   // the sale to edit, set before showing

    void FormShow();
    void FormClose();

    int linhas(Grade g) const;
    // What the cell shows: the edit when there is one, else the stored value.
    QString texto(Grade g, int linha, const QString& campo) const;
    // An edit of an editable cell. A number column takes only a number
    // (comma or point); a wrong value is refused with a message and false.
    bool definir(Grade g, int linha, const QString& campo, const QString& texto);
    bool alterado() const { return !edicoes_[0].empty() || !edicoes_[1].empty(); }

    // "&Gravar": every edit in one transaction, then the window closes; a
    // refusal writes nothing, is shown as a warning and closes it too.
    void bbGravarClick();
    // "&Sair": closes without saving.
    void bbSairClick() { fechar(mrCancel); }

private:
    const Coluna* coluna(Grade g, const QString& campo) const;
    bool numerica(Grade g, const QString& campo) const;
    Result& dados(Grade g) { return g == Grade::Cupom ? cupom_ : itens_; }
    const Result& dados(Grade g) const { return g == Grade::Cupom ? cupom_ : itens_; }

    Connection& c_;
    Result cupom_, itens_;
    // per grid: row -> column -> text typed
    std::map<int, std::map<QString, QString>> edicoes_[2];
};
