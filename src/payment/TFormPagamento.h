#pragma once
// The payment screen: the operator types the amount tendered and presses
// the function key of a payment type. Each accepted payment becomes a `pag`
// row (and `parc` rows for installments) and is booked on the receipt; the
// screen closes once the receipt is paid. It also carries the total
// discount to the receipt, writes the payment lines on the sale screen's
// tape, prints the signed receipts, and cancels the payments under a
// supervisor when the operator gives up after a partial payment.
//
// Opened by the sale screen as
//     TFormPagamento f(venda, ctx, DM, passos);
//     operatorPort().executar(f);
// The view renders the fields below and hands every key to FormKeyDown.
#include <QDate>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

#include "db/Connection.h"
#include "db/Dataset.h"
#include "core/PortaVenda.h"
#include "payment/PassoCartao.h"
#include "payment/TFormCob.h"
#include "util/Decimal.h"
#include "payment/pix/ComponentePIX.h"
#include "util/OperatorPort.h"

class TDM;
class TFormPagamento;
struct Contexto;

// What the total-discount dialog hands back.
struct ResultadoDescTotal {
    bool Selecionou = false;
    Decimal Diferenca;       // the discount amount
    int Fiscal = 0;          // supervisor who authorised it (0: none needed)
};

// The steps the screen that opens the payment screen hands it. A payment
// type whose step is missing is refused with "Finalizadora não disponível.".
struct PassosPagamento {
    PassoCartao* cartao = nullptr;
    // Charges pagvalor of the pending row; true only when paid.
    std::function<bool(TFormPagamento&)> pix;
    // The total-discount dialog (Ctrl+F7).
    std::function<ResultadoDescTotal(TFormPagamento&)> descontoTotal;
};

class TFormPagamento : public FormModal {
public:
    TFormPagamento(PortaVenda& venda, Contexto& ctx, TDM& dm, PassosPagamento passos);
    ~TFormPagamento() override;
    QString nomeForm() const override { return QStringLiteral("TFormPagamento"); }

    PortaVenda& venda;
    Contexto& ctx;
    TDM& DM;
    const PassosPagamento passos;

    // --- what the screen shows ("#,##0.00")
    QString EditTotal;       // gross total
    QString EditDesconto;    // total discount
    QString EditRestante;    // the amount to tender; the only field the operator types in
    QString EditPago;        // paid amount
    // Grows each time the focus goes back to EditRestante with its text selected.
    int selecionarRestante = 0;
    // Card-terminal test mode of the sale screen: "Teste PayGo".
    bool LabelTestePayGoVisivel = false;
    // Called after every change the view must draw.
    std::function<void()> observer;

    // --- datasets of the screen
    std::unique_ptr<Dataset> FDQueryFin;    // payment types, finindice order
    std::unique_ptr<Dataset> FDQueryPag;    // payments of the receipt (the working set)
    std::unique_ptr<Dataset> FDQueryParc;   // installments of the current payment
    // Charge options of the current payment type and the one in use.
    QVector<OpcaoCobranca> Cobrancas;
    int CobAtual = 0;

    // Supervisor who authorised the total discount.
    int Fiscal = 0;
    // Card-kind index chosen by the key ("00", "03", "04", "05").
    QString IndicePagto = QStringLiteral("00");

    // --- operations
    // Opening: amounts, payment types, working set.
    void FormShow();
    // Handles one key; true when the screen acted on it. Aborts and errors
    // end here: an error is shown and the screen stays as the database is.
    bool FormKeyDown(int key, Qt::KeyboardModifiers mods);
    // A payment key (Qt::Key_F1 .. Qt::Key_F11).
    void MeuEfetuarPagamento(int Key);
    // Inserts and writes the payment row of the current type and charge
    // option with its installments; EAbort when the operator gives up or
    // the card or PIX step fails (nothing written).
    void MeuInsertPag(const QString& Finalizadora, const QString& Indice);
    // Ctrl+F7.
    void MeuDescontoTotal();
    // Esc: closes when FormCloseQuery allows it.
    void Fechar();
    // The checks made before the screen closes; false keeps it open.
    bool FormCloseQuery();
    // Marks every payment of the working set cancelled under the supervisor
    // signed in and puts the sale back in the selling state, in one
    // transaction; false when an NSU prompt was given up.
    bool CancelarPagamentos();

    // --- rules
    static Decimal RetornarValorParcela(Decimal Total, int NumParcela, int Parcela);
    static QDate RetornarDataParcela(const QString& Condicao, int Parcela);
    // Keeps digits, "," and "-" and reads the rest with the decimal comma; 0 when unreadable.
    static Decimal NumeroSemMascara(const QString& Valor);
    // Two decimals, ties away from zero: the value the text form "###0.00"
    // shows. Amounts are stored in cents, so comparing them this way is exact.
    static Decimal round2(Decimal v);
    // An amount as the screen shows it, read back (dots removed, decimal comma; 0 when unreadable).
    static Decimal LerValor(const QString& texto);
    // Types the screen accepts at all.
    static bool Habilitada(const QString& fintipo, const QString& findes);
    // The elements of a plan's condition.
    static QStringList ElementosCondicao(const QString& condicao);

    // --- for the view
    struct LinhaFinalizadora {
        QString fintecla;
        QString findes;
        bool cinza = false;
    };
    QVector<LinhaFinalizadora> Finalizadoras() const;
    int FinalizadoraAtual() const;

    // --- PIX (charge flow of the payment screen)
    struct TFluxoPagtoDados {
        QString TxID;
        QString E2E;
        QString QRCode;
        Decimal Total;
        TACBrPIXStatusCobranca StatusCobranca = stcNENHUM;
        TACBrPIXStatusDevolucao StatusDevolucao = stdNENHUM;
        bool EmErro = false;
        int QtdConsultas = 0;
    };
    TFluxoPagtoDados FluxoDados;
    // The PIX step: true only when the charge ends paid (or an earlier
    // charge of the receipt turns out paid: that one is booked instead).
    bool PassoPixCobranca();
    void ConsultarCobranca();
    void AtualizarStatus(TACBrPIXStatusCobranca aStatus, TACBrPIXStatusDevolucao aStatusDevolucao);
    // Wait after a removal before reading the charge again.
    int EsperaAposCancelarMs = 1000;
    // Wait between status calls the PSP did not answer.
    static inline int EsperaEntreConsultasMs = 1000;
    // The receipt's charges on record (pixcob) not booked and not removed.
    struct CobrancaPix {
        QString txid;
        Decimal valor;
        TACBrPIXStatusCobranca status = stcNENHUM;
        QString e2e;
    };
    QVector<CobrancaPix> CobrancasPixAbertas();
    // On opening: a charge of the receipt found paid is booked at once.
    void RetomarCobrancasPix();
    // In the payment's transaction: the charge points at its payment row;
    // throws when it is already booked.
    void VincularCobrancaPix();

private:
    // The amount typed in "Restante", rounded once as it is stored.
    Decimal valorDigitado() const;
    void temporizadorPix();
    void cancelarCobranca();
    void aplicarConsulta();
    enum class Anterior { Nenhuma, Paga, Indefinida };
    // Paga: an earlier charge was paid and fills the pending row; the
    // waiting ones are listed in `ativas`.
    Anterior cobrancaAnteriorPaga(QStringList& ativas);
    bool removerCobrancasAtivas(const QStringList& ativas);
    void gravarStatusPix(const QString& txid, TACBrPIXStatusCobranca status, const QString& e2e);
    // The charge's status now: the PSP's (recorded when it changed), or the
    // recorded CONCLUIDA; false when the PSP did not answer.
    bool lerStatusPix(CobrancaPix& c);
    class TFormQrCode* qr_ = nullptr;

    Dataset& cup();
    void notificar();
    void mostrarValores(Decimal bruto, Decimal restante, Decimal pago);
    void carregarCobrancas();
    void abrirParcelas();
    bool usaTEF() const { return usaTEF_; }
    // Puts the screen back as the database holds it after a failed write.
    void desfazerGravacao();
    void imprimirRecibo(bool pix);

    bool usaTEF_ = false;
    // The payment row, its installments and the receipt's booking are
    // written together: a refusal in the middle leaves none of them.
    std::unique_ptr<Transaction> gravacao_;
};
