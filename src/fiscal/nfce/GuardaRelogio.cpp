#include "fiscal/nfce/GuardaRelogio.h"

#include <QElapsedTimer>

#include "fiscal/nfce/Registro.h"

GuardaRelogio::GuardaRelogio()
    : agora([] { return QDateTime::currentDateTime(); }),
      monotonicoMs([] {
          static QElapsedTimer t = [] {
              QElapsedTimer e;
              e.start();
              return e;
          }();
          return t.elapsed();
      })
{
}

void GuardaRelogio::registrar(const QDateTime& recebimentoSefaz)
{
    if (!recebimentoSefaz.isValid()) return;
    const QDateTime local = agora();
    const qint64 mono = monotonicoMs();
    const qint64 dif = recebimentoSefaz.secsTo(local);
    std::lock_guard l(m_);
    if (!visto_ || classificar(dif) != classificar(diferenca_))
        qCInfo(lcNfce, "relógio do PDV em relação à SEFAZ: %s", qUtf8Printable(textoDiferenca(dif)));
    visto_ = true;
    diferenca_ = dif;
    localNaResposta_ = local;
    monoNaResposta_ = mono;
}

void GuardaRelogio::esquecer()
{
    std::lock_guard l(m_);
    visto_ = false;
}

std::optional<qint64> GuardaRelogio::diferencaSegundos() const
{
    QDateTime inicio;
    qint64 dif = 0, mono = 0;
    {
        std::lock_guard l(m_);
        if (!visto_) return std::nullopt;
        inicio = localNaResposta_;
        dif = diferenca_;
        mono = monoNaResposta_;
    }
    // what the wall clock moved beyond the time that really passed is a jump
    const qint64 andouParede = inicio.msecsTo(agora());
    const qint64 passou = monotonicoMs() - mono;
    return dif + (andouParede - passou) / 1000;
}

QDateTime GuardaRelogio::vistaEm() const
{
    std::lock_guard l(m_);
    return visto_ ? localNaResposta_ : QDateTime();
}

GuardaRelogio::Estado GuardaRelogio::classificar(qint64 s)
{
    const qint64 a = s < 0 ? -s : s;
    if (a > kSupervisorSegundos) return Estado::ExigeSupervisor;
    if (a > kAvisoSegundos) return Estado::Aviso;
    return Estado::Certo;
}

GuardaRelogio::Estado GuardaRelogio::estado() const
{
    const auto d = diferencaSegundos();
    return d ? classificar(*d) : Estado::Desconhecido;
}

QString GuardaRelogio::textoDiferenca(qint64 s)
{
    const QString sinal = s < 0 ? "-" : "+";
    const qint64 a = s < 0 ? -s : s;
    // the authority writes whole seconds: the nearest minute reads truest
    const qint64 min = (a + 30) / 60;
    if (a < 60) return sinal + QString::number(a) + " s";
    if (min < 60) return sinal + QString::number(min) + " min";
    if (min < 48 * 60) return sinal + QString("%1 h %2 min").arg(min / 60).arg(min % 60, 2, 10, QChar('0'));
    return sinal + QString::number(min / (24 * 60)) + " dias";
}

QString GuardaRelogio::aviso() const
{
    const auto d = diferencaSegundos();
    if (!d || classificar(*d) == Estado::Certo) return {};
    return "Relógio do PDV difere do da SEFAZ em " + textoDiferenca(*d);
}
