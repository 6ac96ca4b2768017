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
    return p;
}

void ConectarRemoto(TDM& dm, const QString& secao)
{
    const ConnParams p = ParametrosRemotos(dm.ctx, secao);
    dm.FDDBRemoto.close();
    qCInfo(lcSync, "conectando a %s: %s:%s/%s como %s", qUtf8Printable(secao), qUtf8Printable(p.server),
           qUtf8Printable(p.port), qUtf8Printable(p.database), qUtf8Printable(p.user));
    dm.FDDBRemoto.open(p);
}
