#include "cash/Diagnostico.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStorageInfo>

#include "cash/Registro.h"
#include "db/Query.h"
#include "sync/ConexaoRemota.h"
#include "util/Erro.h"

namespace {

using E = EstadoDiagnostico;

LinhaDiagnostico linha(const QString& item, E estado, const QString& texto, const QString& conselho = {})
{
    return {item, estado, texto, conselho};
}

QString megas(qint64 bytes) { return QString::number(bytes / (1024 * 1024)) + " MB"; }

// a peer's error text as the page shows it: one line, never a secret typed
// in the settings
QString limpo(QString t, const QStringList& segredos)
{
    for (const QString& s : segredos)
        if (s.size() >= 4) t.replace(s, "***");
    return t.simplified();
}

} // namespace

QString TextoEstadoDiagnostico(EstadoDiagnostico e)
{
    switch (e) {
    case E::Verde: return QStringLiteral("OK");
    case E::Amarelo: return QStringLiteral("ATENÇÃO");
    case E::Vermelho: return QStringLiteral("FALHA");
    }
    return {};
}

Diagnostico::Diagnostico(Contexto& c, TDM& dm) : ctx(c), DM(dm) {}

std::vector<LinhaDiagnostico> Diagnostico::executar()
{
    // the authority first: the clock line reads what its answer told
    std::vector<LinhaDiagnostico> r;
    r.push_back(certificado());
    r.push_back(csc());
    r.push_back(sefaz());
    r.push_back(relogio());
    r.push_back(impressora());
    r.push_back(balanca());
    r.push_back(tef());
    r.push_back(pix());
    r.push_back(concentrador());
    r.push_back(retaguarda());
    r.push_back(disco());
    r.push_back(banco());
    return r;
}

LinhaDiagnostico Diagnostico::certificado()
{
    const QString item = "Certificado digital";
    const Certificado& c = DM.certificado();
    if (!c.valido())
        return linha(item, E::Vermelho,
                     DM.erroCertificado().isEmpty() ? QStringLiteral("Não carregado")
                                                    : "Não carregado: " + limpo(DM.erroCertificado(), {}),
                     "Escolha o certificado da loja em Configurações e confira a senha.");
    const int dias = DiasParaVencer(c.validoAte(), hoje());
    QString cnpjLoja;
    try {
        cnpjLoja = EncontraValor(DM.FDConnection1, "select empcnpj from emp limit 1").toString();
    } catch (const DbError& e) {
        qCWarning(lcCash, "diagnóstico: CNPJ da loja: %s", qUtf8Printable(DescreverErro(e)));
    }
    const QString texto = QString("%1, CNPJ %2, válido até %3 (%4 dias)")
                              .arg(c.titular(), c.cnpj(), c.validoAte().toString("dd/MM/yyyy"))
                              .arg(dias);
    const QString aviso = AvisoCnpjCertificado(c, cnpjLoja);
    if (!aviso.isEmpty())
        return linha(item, E::Vermelho, texto + ". " + aviso,
                     "Instale o certificado da empresa desta loja: a SEFAZ recusa documentos assinados por outra.");
    if (dias < 0) return linha(item, E::Vermelho, texto, "Certificado vencido: renove-o com a certificadora.");
    if (dias <= 30) return linha(item, E::Amarelo, texto, "Renove o certificado antes do vencimento.");
    return linha(item, E::Verde, texto);
}

LinhaDiagnostico Diagnostico::csc()
{
    const QString item = "CSC";
    const ConfigNFCe& c = DM.ACBrNFe1.Configuracoes;
    // only whether it is there: the code itself is a secret
    if (c.csc.trimmed().isEmpty() || c.idCSC.trimmed().isEmpty())
        return linha(item, E::Vermelho, c.csc.trimmed().isEmpty() ? "Não informado" : "Sem o identificador (idCSC)",
                     "Informe o CSC e seu identificador obtidos no portal da SEFAZ em Configurações.");
    return linha(item, E::Verde, "Informado (identificador " + c.idCSC.trimmed() + ")");
}

LinhaDiagnostico Diagnostico::sefaz()
{
    const QString item = "SEFAZ";
    if (ctx.UsaSat) return linha(item, E::Verde, "Não usada: este PDV emite pelo SAT");
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    // the page's call must not disturb what the issuing left in the component
    const RetornoNFCe antes = nfe.Retorno;
    const int timeoutAntes = nfe.Configuracoes.timeoutMs;
    auto aoMudar = std::move(nfe.OnStatusChange);
    nfe.OnStatusChange = nullptr;
    nfe.Configuracoes.timeoutMs = timeoutMs;
    QElapsedTimer t;
    t.start();
    QString erro;
    MotivoNFCe motivo = MotivoNFCe::Outro;
    try {
        nfe.StatusServico();
    } catch (const ErroNFCe& e) {
        qCWarning(lcCash, "diagnóstico: status da SEFAZ: %s", qUtf8Printable(DescreverErro(e)));
        erro = e.texto();
        motivo = e.motivo();
    } catch (const std::exception& e) {
        qCWarning(lcCash, "diagnóstico: status da SEFAZ: %s", qUtf8Printable(DescreverErro(e)));
        erro = QString::fromUtf8(e.what());
    }
    const qint64 ms = t.elapsed();
    const int cStat = nfe.Retorno.cStat;
    const QString xMotivo = nfe.Retorno.xMotivo;
    nfe.Retorno = antes;
    nfe.Configuracoes.timeoutMs = timeoutAntes;
    nfe.OnStatusChange = std::move(aoMudar);

    const QStringList segredos{nfe.Configuracoes.csc};
    if (!erro.isEmpty()) {
        if (motivo == MotivoNFCe::SemCertificado)
            return linha(item, E::Vermelho, limpo(erro, segredos), "Carregue o certificado digital da loja.");
        return linha(item, E::Vermelho, QString("Sem resposta em %1 ms: %2").arg(ms).arg(limpo(erro, segredos)),
                     "Verifique a internet do PDV; sem ela as vendas saem em contingência.");
    }
    const QString texto = QString("%1 %2 (%3 ms)").arg(cStat).arg(xMotivo).arg(ms);
    if (cStat != 107)
        return linha(item, E::Amarelo, texto, "Serviço da SEFAZ fora do ar: as vendas saem em contingência.");
    if (ms > 2000) return linha(item, E::Amarelo, texto, "Resposta lenta: verifique a internet do PDV.");
    return linha(item, E::Verde, texto);
}

LinhaDiagnostico Diagnostico::relogio()
{
    const QString item = "Relógio";
    const GuardaRelogio& g = DM.ACBrNFe1.relogio;
    const auto d = g.diferencaSegundos();
    if (!d)
        return linha(item, E::Amarelo, "Diferença para a SEFAZ desconhecida (nenhuma resposta recebida)",
                     "Confira a data e a hora do PDV; a diferença aparece depois da primeira resposta da SEFAZ.");
    const QString texto = "Relógio do PDV difere do da SEFAZ em " + GuardaRelogio::textoDiferenca(*d);
    switch (GuardaRelogio::classificar(*d)) {
    case GuardaRelogio::Estado::ExigeSupervisor:
        return linha(item, E::Vermelho, texto,
                     "Acerte a data e a hora do PDV: documentos em contingência exigem o supervisor.");
    case GuardaRelogio::Estado::Aviso:
        return linha(item, E::Amarelo, texto, "Acerte a data e a hora do PDV (sincronize com a internet).");
    default:
        return linha(item, E::Verde, texto);
    }
}

LinhaDiagnostico Diagnostico::impressora()
{
    const QString item = "Impressora";
    PosPrinter& imp = DM.ACBrPosPrinter1;
    if (imp.Porta.trimmed().isEmpty())
        return linha(item, E::Vermelho, "Porta não definida", "Escolha a impressora em Configurações.");
    StatusImpressora st;
    try {
        st = imp.ConsultarStatus(timeoutMs);
    } catch (const std::exception& e) {
        qCWarning(lcCash, "diagnóstico: impressora: %s", qUtf8Printable(DescreverErro(e)));
        return linha(item, E::Vermelho, limpo(QString::fromUtf8(e.what()), {}),
                     "Verifique se a impressora está ligada, com papel e no cabo ou rede configurados.");
    }
    if (st.semPapel) return linha(item, E::Vermelho, "Sem papel em " + imp.Porta, "Troque a bobina de papel.");
    if (st.offline)
        return linha(item, E::Vermelho, "Fora de linha em " + imp.Porta,
                     "Feche a tampa da impressora e confira se não há erro aceso.");
    if (st.poucoPapel)
        return linha(item, E::Amarelo, "Pouco papel em " + imp.Porta, "Tenha uma bobina nova à mão.");
    return linha(item, E::Verde, (st.respondeu ? "Pronta em " : "Respondendo em ") + imp.Porta);
}

LinhaDiagnostico Diagnostico::balanca()
{
    const QString item = "Balança";
    QString usa;
    try {
        usa = EncontraValor(DM.FDConnection1, "select pdvusabalanca from pdv limit 1").toString();
    } catch (const DbError& e) {
        qCWarning(lcCash, "diagnóstico: balança: %s", qUtf8Printable(DescreverErro(e)));
    }
    if (usa != "S") return linha(item, E::Verde, "Não usada neste PDV");
    Balanca& bal = DM.ACBrBAL1;
    const bool ativaAntes = bal.Ativo();
    try {
        if (!ativaAntes) bal.Ativar();
        const Decimal peso = bal.LePeso(timeoutMs);
        if (!ativaAntes) bal.Desativar();
        if (peso > Decimal())
            return linha(item, E::Verde, "Leitura: " + QString::fromStdString(peso.toString(3)) + " kg em " + bal.Porta);
        return linha(item, E::Amarelo, "Sem peso lido em " + bal.Porta + " (prato vazio ou sem resposta)",
                     "Coloque um peso no prato e repita; sem leitura, confira cabo, porta e velocidade.");
    } catch (const std::exception& e) {
        qCWarning(lcCash, "diagnóstico: balança: %s", qUtf8Printable(DescreverErro(e)));
        return linha(item, E::Vermelho, limpo(QString::fromUtf8(e.what()), {}),
                     "Verifique se a balança está ligada e a porta em Configurações.");
    }
}

LinhaDiagnostico Diagnostico::tef()
{
    const QString item = "TEF";
    if (!ctx.UsaTef) return linha(item, E::Verde, "Não usado neste PDV");
    if (DM.ACBrTEFD1.Inicializado()) return linha(item, E::Verde, "Biblioteca de cartões iniciada");
    return linha(item, E::Vermelho,
                 DM.erroTEF.isEmpty() ? QStringLiteral("Biblioteca de cartões não iniciada") : limpo(DM.erroTEF, {}),
                 "Verifique o pinpad e a biblioteca do TEF; use \"Testar TEF\" em Configurações.");
}

LinhaDiagnostico Diagnostico::pix()
{
    const QString item = "PIX";
    ComponentePIX& p = DM.ACBrPixCD1;
    if (p.PSP.UrlToken.trimmed().isEmpty()) return linha(item, E::Verde, "Não configurado neste PDV");
    const int antes = p.TimeOut;
    p.TimeOut = timeoutMs;
    QElapsedTimer t;
    t.start();
    const bool ok = p.TestarToken();
    p.TimeOut = antes;
    if (ok) return linha(item, E::Verde, QString("Token obtido do PSP (%1 ms)").arg(t.elapsed()));
    // the problem's title and detail, never the credentials
    const QStringList segredos{p.PSP.ClientSecret, p.PSP.ClientID};
    QString texto = p.Problema.title;
    if (!p.Problema.detail.isEmpty()) texto += ": " + p.Problema.detail;
    return linha(item, E::Vermelho, limpo(texto, segredos),
                 "Confira a internet e as credenciais do PSP (ClientID e ClientSecret) na configuração do PIX.");
}

LinhaDiagnostico Diagnostico::remoto(const QString& item, const QString& secao, bool usado)
{
    if (!usado) return linha(item, E::Verde, "Não usado neste PDV");
    ConnParams p = ParametrosRemotos(ctx, secao);
    p.connectTimeoutSec = std::max(1, (timeoutMs + 999) / 1000);
    Connection c;
    QElapsedTimer t;
    t.start();
    try {
        c.open(p);
        EncontraValor(c, "select 1");
    } catch (const DbError& e) {
        qCWarning(lcCash, "diagnóstico: %s: %s", qUtf8Printable(secao), qUtf8Printable(DescreverErro(e)));
        return linha(item, E::Vermelho,
                     QString("Sem conexão com %1:%2: %3").arg(p.server, p.port, limpo(e.texto(), {p.password})),
                     "Verifique a rede da loja e a seção [" + secao + "] do VelmoraPDV.ini.");
    }
    return linha(item, E::Verde, QString("Conectado a %1:%2/%3 (%4 ms)").arg(p.server, p.port, p.database).arg(t.elapsed()));
}

LinhaDiagnostico Diagnostico::concentrador()
{
    LinhaDiagnostico l = remoto("Concentrador", kSecaoConcentrador, ctx.UsaConcentrador);
    if (ctx.UsaConcentrador && ctx.DataAtualizacao.isValid())
        l.texto += "; última atualização " + ctx.DataAtualizacao.toString("dd/MM/yyyy HH:mm");
    return l;
}

LinhaDiagnostico Diagnostico::retaguarda()
{
    LinhaDiagnostico l = remoto("Retaguarda", kSecaoRetag, ctx.UsaSincronismo);
    if (!ctx.UsaSincronismo) return l;
    int pendentes = 0;
    try {
        pendentes = EncontraValor(DM.FDConnection1,
                                  "select count(*) from cupom where cupsta='FECHADO' and cupprochorario is null")
                        .toInt();
    } catch (const DbError& e) {
        qCWarning(lcCash, "diagnóstico: cupons a enviar: %s", qUtf8Printable(DescreverErro(e)));
        return l;
    }
    l.texto += QString("; %1 cupom(ns) a enviar").arg(pendentes);
    if (pendentes > 0 && l.estado == E::Verde) {
        l.estado = E::Amarelo;
        l.conselho = "Envie os cupons pela página Exportação.";
    }
    return l;
}

LinhaDiagnostico Diagnostico::disco()
{
    const QString item = "Disco";
    QStorageInfo s(ctx.pastaPrograma);
    if (!s.isValid() || !s.isReady())
        return linha(item, E::Vermelho, "Pasta do programa inacessível: " + ctx.pastaPrograma,
                     "Verifique o disco do PDV.");
    const qint64 livre = s.bytesAvailable();
    const QString texto = megas(livre) + " livres de " + megas(s.bytesTotal()) + " em " + s.rootPath();
    if (livre < discoVermelho)
        return linha(item, E::Vermelho, texto, "Libere espaço no disco: sem ele o banco e os XML param.");
    if (livre < discoAmarelo) return linha(item, E::Amarelo, texto, "Pouco espaço livre: libere espaço no disco.");
    return linha(item, E::Verde, texto);
}

LinhaDiagnostico Diagnostico::banco()
{
    const QString item = "Banco de dados";
    QString texto;
    try {
        texto = "Tamanho " +
                EncontraValor(DM.FDConnection1, "select pg_size_pretty(pg_database_size(current_database()))")
                    .toString();
    } catch (const DbError& e) {
        qCWarning(lcCash, "diagnóstico: banco: %s", qUtf8Printable(DescreverErro(e)));
        return linha(item, E::Vermelho, limpo(e.texto(), {ctx.password}),
                     "Verifique o servidor PostgreSQL do PDV.");
    }
    // backups, when the store keeps them in the program's folder "backup"
    const QFileInfoList copias =
        QDir(ctx.caminho("backup")).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    if (copias.isEmpty()) return linha(item, E::Verde, texto + "; último backup desconhecido");
    const QDateTime ultimo = copias.first().lastModified();
    texto += "; último backup " + ultimo.toString("dd/MM/yyyy HH:mm");
    if (ultimo.date().daysTo(hoje()) > 7)
        return linha(item, E::Amarelo, texto, "Faça um backup do banco: o último tem mais de uma semana.");
    return linha(item, E::Verde, texto);
}

QString Diagnostico::relatorio(const std::vector<LinhaDiagnostico>& linhas, const QString& pdv, const QDateTime& quando)
{
    QStringList r;
    r << "Diagnóstico do PDV " + pdv + " em " + quando.toString("dd/MM/yyyy HH:mm:ss");
    for (const LinhaDiagnostico& l : linhas) {
        r << QString("[%1] %2: %3").arg(TextoEstadoDiagnostico(l.estado), l.item, l.texto);
        if (!l.conselho.isEmpty()) r << "    " + l.conselho;
    }
    return r.join('\n') + '\n';
}
