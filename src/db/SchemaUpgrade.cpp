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

// The creation text's triggers name cupcanchorario and pagcanchorario, which
// only later texts add: on an empty schema it would always fail. These
// commands go in the same command string, so a missing trigger function
// still rolls the whole text back and an up-to-date database sees no-ops.
static const char* const kColunasDosGatilhos =
    "CREATE TABLE IF NOT EXISTS public.cupom();\n"
    "ALTER TABLE public.cupom ADD COLUMN IF NOT EXISTS cupcanchorario timestamp NULL;\n"
    "CREATE TABLE IF NOT EXISTS public.pag();\n"
    "ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagcanchorario timestamp NULL;\n";

void ValidaBanco(Connection& c, const std::function<void(const QString&)>& editMens)
{
    if (editMens) editMens("Conferindo tabelas...");
    const QStringList& textos = TextosValidaBanco();
    for (int i = 0; i < textos.size(); ++i)
        ExecutaQuery(c, i == 0 ? kColunasDosGatilhos + textos[i] : textos[i], "");
}
