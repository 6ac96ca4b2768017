#include "db/SchemaUpgrade.h"

#include "db/Query.h"

extern const char* const kValidaBancoSql;  // generated from validabanco.sql

const QStringList& TextosValidaBanco()
{
    static const QStringList textos = [] {
        QStringList out;
        QStringList atual;
        bool dentro = false;
        const QStringList linhas = QString::fromUtf8(kValidaBancoSql).split('\n');
        for (const QString& l : linhas) {
            if (l.startsWith("-- @@")) {
                if (dentro) out << atual.join('\n').trimmed();
                atual.clear();
                dentro = true;
            } else if (dentro && !l.trimmed().isEmpty()) {
                atual << l;
            }
        }
        if (dentro) out << atual.join('\n').trimmed();
        return out;
    }();
    return textos;
}

void ValidaBanco(Connection& c, const std::function<void(const QString&)>& editMens)
{
    if (editMens) editMens("Conferindo tabelas...");
    for (const QString& texto : TextosValidaBanco()) ExecutaQuery(c, texto, "");
}
