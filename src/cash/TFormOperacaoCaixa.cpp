#include "cash/TFormOperacaoCaixa.h"
#include "cash/Registro.h"

#include <QDateTime>

#include "cash/OperacoesCaixa.h"
#include "util/Formatos.h"

TFormOperacaoCaixa::TFormOperacaoCaixa(OperacoesCaixa& p) : caixa(p) {}

void TFormOperacaoCaixa::Ok()
{
    const QVector<LinhaBobina> bobina = caixa.venda.tela().MemoBobina;
    movimentoGravado = false;
    try {
        bbOkClick();
    } catch (const EAbort&) {
        qCDebug(lcCash, "%s: abandonada", qUtf8Printable(nomeForm()));
    } catch (const DbError& e) {
        qCWarning(lcCash, "%s: %s", qUtf8Printable(nomeForm()), qUtf8Printable(DescreverErro(e)));
        // the note must not stand for a movement that was not written
        if (!movimentoGravado) {
            caixa.venda.tela().trocarBobina(bobina);
            caixa.venda.notificar();
        }
        caixa.venda.exibirErro(e.texto());
    } catch (const std::exception& e) {
        qCWarning(lcCash, "%s: %s", qUtf8Printable(nomeForm()), qUtf8Printable(DescreverErro(e)));
        // printer errors come after the movement was written: the note stays
        caixa.venda.exibirErro(QString::fromUtf8(e.what()));
    }
}

void TFormOperacaoCaixa::Escape()
{
    if (Mensagem("Tem certeza que deseja desistir da operação?", tmConfirmacao) == mrYes) fechar(mrCancel);
}

Decimal TFormOperacaoCaixa::valorDigitado() const { return LerNumeroDef(EditValor); }

TFormOperacaoCaixa::Finalizadora TFormOperacaoCaixa::finalizadora() const
{
    if (CBFin >= 0 && CBFin < CBFinItens.size() && CBFinItens[CBFin] == "CHEQUE") return {2, "CHEQUE", "CH", "02"};
    return {1, "DINHEIRO", "DH", "01"};
}

void TFormOperacaoCaixa::mostrarNota(const QString& linha)
{
    const QString traco(45, QLatin1Char('-'));
    caixa.venda.limparBobina();
    caixa.venda.addBobina(traco);
    caixa.venda.addBobina("NÃO É UM DOCUMENTO FISCAL");
    caixa.venda.addBobina("COMPROVANTE NÃO-FISCAL");
    caixa.venda.addBobina(linha);
    caixa.venda.addBobina(traco);
}

void TFormOperacaoCaixa::gravarMovimento(const QString& tipo, Decimal valor, const Finalizadora* fin)
{
    Dataset& mv = caixa.novoMovimento(tipo, valor, caixa.DM.FDQueryAbertura->field("abertcod"));
    if (fin) {
        mv.setField("mvfincod", fin->fincod);
        mv.setField("mvfindes", fin->findes);
        mv.setField("mvfintipo", fin->fintipo);
        mv.setField("mvfinindice", fin->finindice);
    }
    mv.setField("mvobs", EditObs.toUpper());
    mv.post();
    movimentoGravado = true;
}

bool TFormOperacaoCaixa::registrarComFinalizadora(const QString& tipo, Decimal valor)
{
    if (CBFin < 0) {
        Mensagem("Informe a Finalizadora.", tmInformacao);
        foco = Campo::Fin;
        return false;
    }
    const Finalizadora fin = finalizadora();
    mostrarNota(tipo + "  " + FormatarValor(valor) + "    " + fin.findes);
    gravarMovimento(tipo, valor, &fin);
    if (caixa.MeuUsaGaveta()) caixa.MeuAbrirGaveta2(tipo, valor, fin.findes);
    fechar(mrOk);
    return true;
}
