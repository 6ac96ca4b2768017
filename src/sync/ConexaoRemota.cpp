#include "sync/ConexaoRemota.h"

#include "core/ConfigIni.h"
#include "util/Erro.h"
#include "sync/Registro.h"

ConnParams ParametrosRemotos(const Contexto& ctx, const QString& secao)
{
    if (ctx.Treinamento) throw Erro(kRemotoNoTreinamento);
    const ConfigIni ini = ConfigIni::ler(ctx.caminho(kArquivoConfig));
    ConnParams p;
    p.server = ini.valor(secao, "server_remoto");
    p.port = ini.valor(secao, "port_remoto");
    p.user = ini.valor(secao, "user_name_remoto");
    p.password = ini.valor(secao, "password_remoto");
    p.database = ini.valor(secao, "database_remoto");
    const auto segundos = [&](const char* chave, int padrao) {
        const QString texto = ini.valor(secao, chave, QString::number(padrao)).trimmed();
        bool ok = false;
        const int n = texto.toInt(&ok);
        if (ok && n > 0 && n <= 3600) return n;
        qCWarning(lcSync, "[%s] %s=%s inválido: usando %d s", qUtf8Printable(secao), chave, qUtf8Printable(texto), padrao);
        return padrao;
    };
    p.connectTimeoutSec = segundos("connect_timeout_remoto", kTimeoutConexaoPadrao);
    const int comando = segundos("statement_timeout_remoto", kTimeoutComandoPadrao);
    p.statementTimeoutMs = comando * 1000;
    // a peer gone quiet is noticed while idle (keepalives) and while data
    // waits for its acknowledgement (tcp_user_timeout)
    p.keepalivesIdleSec = p.connectTimeoutSec;
    p.keepalivesIntervalSec = 1;
    p.keepalivesCount = 3;
    p.tcpUserTimeoutMs = comando * 1000;
    return p;
}

void ConectarRemoto(TDM& dm, const QString& secao)
{
    const ConnParams p = ParametrosRemotos(dm.ctx, secao);
    dm.FDDBRemoto.close();
    qCInfo(lcSync, "conectando a %s: %s:%s/%s como %s (limites %d s, %d ms)", qUtf8Printable(secao),
           qUtf8Printable(p.server), qUtf8Printable(p.port), qUtf8Printable(p.database), qUtf8Printable(p.user),
           p.connectTimeoutSec, p.statementTimeoutMs);
    dm.FDDBRemoto.open(p);
}
