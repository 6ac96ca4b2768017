#pragma once
// The closing screen: browses the last 60 sessions with their totals, prints
// the closing report, opens the drawer and settles the current session.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "cash/DadosFechamento.h"
#include "cash/RelatorioFechamento.h"
#include "cash/TFormFechamento.h"

class TFormFechCX : public TFormFechamento {
public:
    explicit TFormFechCX(OperacoesCaixa& caixa);
    QString nomeForm() const override { return "TFormFechCX"; }

    struct Painel {
        QString rotulo;
        QString valor;
    };
    using Linha = QStringList;   // one grid row, a text per column

    // Session list, newest first, and the selected entry.
    QStringList ListaAberturas;
    int ListaAberturasIndice = -1;

    // The selected session and its figures.
    int AbertCod = 0;
    DadosFechamento Dados;
    QString EditIniHorario, EditIniFiscal, EditOperador, EditFimHorario, EditFimFiscal;
    // Recorded surplus and shortfall: carried, never shown.
    QString EditVlSobra, EditVlFalta;
    bool bbAbrirGavetaVisivel = false;
    bool bbAcertarVisivel = false;

    // Totals, then the cancellation and discount panels.
    QVector<Painel> PainelTotais, PainelCancelamentos, PainelDescontos;
    static const QStringList kColunasFinalizadoras, kColunasCancelamentos, kColunasDescontos;
    QVector<Linha> GridFinalizadoras, GridCancelamentos, GridDescontos;

    // Run by the opener before the screen is shown: fills the list and
    // selects the newest session.
    void FormShow();
    // Selecting an entry of the list.
    void selecionar(int indice);
    // F2, F3, F4 (also with their buttons hidden) and Esc. True when the key is the screen's.
    bool FormKeyDown(int key);

    // The closing report: the external viewer when this terminal has it
    // (java and its jar), otherwise the same figures on the receipt printer.
    void bbImprimirClick();
    // The selected session's report as a PDF, written by `gravar`, in
    // arquivoPdf(); the operator is told where.
    using GravadorPdf = std::function<void(const QVector<LinhaRelatorio>& linhas, const QString& arquivo)>;
    void bbExportarPdfClick(const GravadorPdf& gravar);
    QString arquivoPdf() const;
    void bbAbrirGavetaClick();
    // Works on the current session of the data module, whatever is selected.
    void bbAcertarClick();

private:
    void carregarSessao(int abertcod);
    void imprimir(int abertcod);
};
