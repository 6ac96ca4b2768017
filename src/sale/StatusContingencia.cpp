// The contingency backlog at the sale screen: the background sender and
// its panel in the status bar. On top of the 30-minute resend of the free
// screen, which stays as it was.
#include <QObject>

#include "sale/Registro.h"
#include "sale/TFormPrincipal.h"

void TFormPrincipal::iniciarFilaContingencia(int intervaloMs)
{
    if (fila_ || ctx.UsaSat) return;
    DrenoContingencia::Config cfg;
    cfg.banco = ConnParams{ctx.server, ctx.port, ctx.user_name, ctx.password, ctx.database};
    cfg.nfce = DM.ACBrNFe1.Configuracoes;
    cfg.usuario = ctx.CodigoOperadLogado;
    cfg.intervaloMs = intervaloMs;
    // without automatic transmission the panel still counts the backlog and its deadline
    cfg.enviar = ctx.cont == "S";
    fila_ = std::make_unique<DrenoContingencia>(std::move(cfg));
    // the sender's thread reports; the screen's thread paints (events still
    // queued when the sender goes are dropped with its receiver)
    contextoFila_ = std::make_unique<QObject>();
    QObject* contexto = contextoFila_.get();
    fila_->aoResumir = [this, contexto](const ResumoFila&) {
        QMetaObject::invokeMethod(contexto, [this] { atualizarStatusContingencia(); }, Qt::QueuedConnection);
    };
    emissao_.avisarFila = [this] {
        if (fila_) fila_->verificarAgora();
    };
    fila_->iniciar();
    qCInfo(lcSale, "envio das contingências em segundo plano iniciado");
}

void TFormPrincipal::pararFilaContingencia()
{
    emissao_.avisarFila = nullptr;
    fila_.reset();
    contextoFila_.reset();
}

void TFormPrincipal::atualizarStatusContingencia()
{
    if (fila_) fila_->definirUsuario(ctx.CodigoOperadLogado);
    const AvisoFila a = fila_ ? AvisoContingencia(fila_->resumo(), relogioContingencia()) : AvisoFila{};
    const int nivel = int(a.nivel);
    if (a.texto == tela_.statusContingencia && nivel == tela_.nivelContingencia) return;
    if (a.nivel == NivelFila::Alarme && tela_.nivelContingencia != nivel)
        qCWarning(lcSale, "%s: prazo de transmissão vencido", qUtf8Printable(a.texto));
    tela_.statusContingencia = a.texto;
    tela_.nivelContingencia = nivel;
    notificar();
}
