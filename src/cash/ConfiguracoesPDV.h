#pragma once
// The terminal's settings as the management menu edits them: which control
// shows which column of the `pdv` row, what each stores, and what the column
// can hold (read from the catalogue, so a longer column is taken as it is).
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "db/Value.h"

class Connection;

struct CampoPDV {
    enum Tipo { Texto, Caixa, Lista, Escolha, Memo };
    QString rotulo;
    QString coluna;
    Tipo tipo = Texto;
    // Caixa: {checked, unchecked} when not "S"/"N"; Lista: the items (the
    // item text is stored); Escolha: caption, stored value, caption, ...
    QStringList opcoes;

    // Shown masked and written only when a new value is typed.
    bool segredo() const;
    QString marcado() const { return opcoes.value(0, QStringLiteral("S")); }
    QString desmarcado() const { return opcoes.value(1, QStringLiteral("N")); }
};

// The main area, and the sub-pages "SAT", "TEF", "PIX".
const QList<CampoPDV>& CamposPrincipais();
const QList<QList<CampoPDV>>& CamposSubPaginas();
// nullptr when no control edits the column.
const CampoPDV* CampoPorColuna(const QString& coluna);

struct LimiteColuna {
    enum Classe { Texto, Inteiro, Numerico, Outro };
    Classe classe = Outro;
    int tamanho = 0;   // characters (0: no limit)
    int precisao = 0, escala = 0;
};
// Column name -> what it holds, for one table of the public schema.
QHash<QString, LimiteColuna> LimitesColunas(Connection& c, const QString& tabela);

// Turns the control's text into the value to store. Returns the operator's
// message when the text does not fit the column or the control's choices.
QString ConverterCampo(const CampoPDV& campo, const LimiteColuna& limite, const QString& texto, Value& valor);

// The text a control shows for a stored value (a check box: the stored
// value; a choice: its stored value).
QString TextoDoValor(const CampoPDV& campo, const Value& valor);
