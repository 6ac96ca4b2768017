#include "core/ConfigIni.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>

ConfigIni ConfigIni::ler(const QString& caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) return ConfigIni();
    return deTexto(QString::fromUtf8(f.readAll()));
}

ConfigIni ConfigIni::deTexto(const QString& texto)
{
    ConfigIni ini;
    QString secao;
    const auto linhas = texto.split('\n');
    for (QString l : linhas) {
        l = l.trimmed();
        if (l.isEmpty() || l.startsWith(';') || l.startsWith('#')) continue;
        if (l.startsWith('[')) {
            int fim = l.indexOf(']');
            if (fim > 0) secao = l.mid(1, fim - 1).trimmed().toLower();
            continue;
        }
        int eq = l.indexOf('=');
        if (eq <= 0 || secao.isEmpty()) continue;  // garbage lines are ignored
        QString chave = l.left(eq).trimmed().toLower();
        QString valor = l.mid(eq + 1).trimmed();
        auto& s = ini.secoes_[secao];
        if (!s.contains(chave)) s.insert(chave, valor);  // first one wins
    }
    return ini;
}

QString ConfigIni::valor(const QString& secao, const QString& chave, const QString& padrao) const
{
    auto s = secoes_.constFind(secao.toLower());
    if (s == secoes_.constEnd()) return padrao;
    auto v = s->constFind(chave.toLower());
    return v == s->constEnd() ? padrao : *v;
}

void ConfigIni::sobrepor(const QString& origem, const QString& destino)
{
    const auto o = secoes_.constFind(origem.toLower());
    if (o == secoes_.constEnd()) return;
    const QHash<QString, QString> chaves = *o;
    auto& d = secoes_[destino.toLower()];
    for (auto it = chaves.cbegin(); it != chaves.cend(); ++it) d.insert(it.key(), it.value());
}

void ConfigIni::substituir(const QString& origem, const QString& destino)
{
    const auto o = secoes_.constFind(origem.toLower());
    if (o == secoes_.constEnd()) {
        secoes_.remove(destino.toLower());
        return;
    }
    const QHash<QString, QString> chaves = *o;
    secoes_[destino.toLower()] = chaves;
}

QString DefinirValorIni(const QString& texto, const QString& secao, const QString& chave, const QString& valor)
{
    QStringList linhas = texto.split('\n');
    if (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
    int inicio = -1, fim = int(linhas.size());
    for (int i = 0; i < linhas.size(); ++i) {
        const QString l = linhas[i].trimmed();
        if (!l.startsWith('[')) continue;
        const int f = l.indexOf(']');
        const QString nome = f > 0 ? l.mid(1, f - 1).trimmed() : QString();
        if (inicio >= 0) {
            fim = i;
            break;
        }
        if (nome.compare(secao, Qt::CaseInsensitive) == 0) inicio = i;
    }
    const QString nova = chave + "=" + valor;
    if (inicio < 0) {
        if (!linhas.isEmpty() && !linhas.last().trimmed().isEmpty()) linhas << "";
        linhas << "[" + secao + "]" << nova;
        return linhas.join('\n') + "\n";
    }
    for (int i = inicio + 1; i < fim; ++i) {
        const QString l = linhas[i].trimmed();
        const int eq = l.indexOf('=');
        if (eq > 0 && l.left(eq).trimmed().compare(chave, Qt::CaseInsensitive) == 0) {
            linhas[i] = nova;
            return linhas.join('\n') + "\n";
        }
    }
    // after the section's last key, before its trailing blank lines
    int pos = fim;
    while (pos > inicio + 1 && linhas[pos - 1].trimmed().isEmpty()) --pos;
    linhas.insert(pos, nova);
    return linhas.join('\n') + "\n";
}

QStringList ModeloConfiguracao(const QString& arquivoPadrao)
{
    ConfigIni padrao = ConfigIni::ler(arquivoPadrao);
    const QString host = padrao.valor("Modelo", "server", QString());
    const QString senha = padrao.valor("Modelo", "password", QString());
    QStringList remoto = {
        "server_remoto=" + host,
        "port_remoto=5432",
        "user_name_remoto=postgres",
        "password_remoto=" + senha,
    };
    QStringList l;
    l << "[Local]" << "server=" + host << "port=5432" << "user_name=postgres" << "password=" + senha
      << "database=db_quarvindopdv" << "" << "[Retag]" << remoto << "database_remoto=db_quarvindo" << ""
      << "[Concentrador]" << remoto << "database_remoto=dbconcentrador";
    return l;
}

void GravarConfiguracao(const QString& caminho, const QString& texto)
{
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(("Não foi possível gravar " + caminho + ": " + f.errorString()).toStdString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(texto.toUtf8());
    if (!f.commit())
        throw std::runtime_error(("Não foi possível gravar " + caminho + ": " + f.errorString()).toStdString());
    QFile::setPermissions(caminho, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
