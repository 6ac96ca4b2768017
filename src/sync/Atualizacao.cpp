#include "sync/Atualizacao.h"

#include "db/Query.h"
#include "sync/ConexaoRemota.h"
#include "sync/Registro.h"
#include "util/OperatorPort.h"

namespace {

enum class Tipo { Inteiro, Texto, Real, DataHora };

struct Coluna {
    const char* local;
    Tipo tipo;
    const char* remota = nullptr;   // when the concentrator names it otherwise
    const char* origem() const { return remota ? remota : local; }
};

// A value of the concentrator's row in the binding type of its local column.
// A value that cannot be read as that type refuses the row.
class ErroLinha : public Erro {
public:
    using Erro::Erro;
};

Value Converter(const Value& v, Tipo tipo, const char* coluna)
{
    if (v.isNull()) return v;
    const auto recusar = [&] {
        return ErroLinha(QStringLiteral("valor \"%1\" inválido em %2").arg(v.toString(), QString::fromUtf8(coluna)));
    };
    switch (tipo) {
    case Tipo::Texto:
        return Value(v.toString());
    case Tipo::Inteiro: {
        if (v.tipo() == Value::Tipo::Inteiro) return v;
        if (v.tipo() == Value::Tipo::Numerico) {
            const Decimal d = v.toDecimal();
            if (d != d.round(0)) throw recusar();
            return Value(v.toInt64());
        }
        bool ok = false;
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        if (!ok) throw recusar();
        return Value(int64_t(n));
    }
    case Tipo::Real: {
        // money and rates stay exact: bound as decimal text, never as a double
        if (v.tipo() == Value::Tipo::Numerico) return v;
        if (v.tipo() == Value::Tipo::Inteiro) return Value(Decimal(v.toInt64()));
        const std::string texto = v.toString().trimmed().toStdString();
        const auto d = Decimal::parse(texto);
        if (!d) throw recusar();
        return Value(*d);
    }
    case Tipo::DataHora: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) throw recusar();
        return Value(dt);
    }
    }
    return v;
}

// The class of a failure that concerns one row's values (22: data, 23: rule),
// as opposed to the connection or the statement.
bool FalhaDaLinha(const DbError& e)
{
    return e.sqlState().startsWith("22") || e.sqlState().startsWith("23");
}

QString Upsert(const QString& inicio, const QString& fim, const QString& restricao, const std::vector<Coluna>& cols)
{
    QStringList nomes, marcas, sets;
    for (size_t i = 0; i < cols.size(); ++i) {
        nomes << QString::fromUtf8(cols[i].local);
        marcas << ":" + QString::number(i);
        sets << QStringLiteral("%1=EXCLUDED.%1").arg(QString::fromUtf8(cols[i].local));
    }
    QStringList l;
    l << inicio + nomes.join(",") + fim;
    l << "VALUES (" + marcas.join(",") + ") ";
    l << "ON CONFLICT ON CONSTRAINT " + restricao + " ";
    l << "DO ";
    l << "UPDATE SET ";
    l << sets.join(",\n");
    return l.join("\n");
}

const QString kNcmItens = QStringLiteral("update item set \n"
                                         "itemncm =:0 \n"
                                         "where itemprocod =:1 \n"
                                         "and itemproembcod =:2 ");
const QString kFaixas = QStringLiteral("select dqidqcod,dqiqtde,dqiqtate,dqitaxa, dqivl\n"
                                       "from descqtdei \n"
                                       "where dqidqcod = :0 ");

const std::vector<Coluna> kColFaixa = {
    {"dqidqcod", Tipo::Inteiro}, {"dqiqtde", Tipo::Inteiro}, {"dqiqtate", Tipo::Inteiro},
    {"dqiperc", Tipo::Real, "dqitaxa"}, {"dqivl", Tipo::Real}};
const QString kUpsertFaixa = Upsert("insert into descqtdei(", ")", "descqtdei_pk", kColFaixa);

}  // namespace

struct AtualizacaoConcentrador::Tabela {
    QString nome;                 // local table, for the messages
    QString select;               // the concentrator's rows
    bool incremental;
    std::vector<Coluna> colunas;  // bound in this order
    std::vector<int> chave;       // columns that name the row in a message
    QString upsert;
    enum class Seguinte { Nada, NcmItens, Faixas } seguinte = Seguinte::Nada;
};

int AtualizacaoConcentrador::BuscaAtualizacao()
{
    // the free state can be reached again from inside a run (the screen
    // repaints between batches); the first run goes on alone
    if (executando_) return 0;
    executando_ = true;
    struct Fim {
        bool& f;
        ~Fim() { f = false; }
    } fim{executando_};
    recusadas_.clear();

    using S = Tabela::Seguinte;
    static const std::vector<Tabela> tabelas = [] {
        std::vector<Tabela> t;
        std::vector<Coluna> emp = {
            {"empcod", Tipo::Inteiro}, {"empcnpj", Tipo::Texto}, {"empie", Tipo::Texto}, {"empdes", Tipo::Texto},
            {"empfan", Tipo::Texto}, {"empfone", Tipo::Texto}, {"empcep", Tipo::Inteiro}, {"emprua", Tipo::Texto},
            {"empendernum", Tipo::Texto}, {"empendercompl", Tipo::Texto}, {"empbai", Tipo::Texto},
            {"empmun", Tipo::Texto}, {"empmuncod", Tipo::Inteiro}, {"empuf", Tipo::Texto},
            // the regime is a code the fiscal documents compare with "SN":
            // bound as it comes, not read as a number
            {"empufcod", Tipo::Inteiro}, {"empregtrib", Tipo::Texto}, {"empaliqpis", Tipo::Real},
            {"empaliqcofins", Tipo::Real}};
        t.push_back({"emp",
                     "select empcod, empcnpj, empie, empdes, empfan, empfone, empcep, emprua, empendernum, "
                     "empendercompl, empbai, empmun, empmuncod, empuf, empufcod, empregtrib, "
                     "empenviarcodbarsefaz, empaliqpis, empaliqcofins from pdv.emp",
                     false, emp, {0}, Upsert("INSERT INTO public.emp \n(", ") ", "pk_emp", emp)});
        std::vector<Coluna> pro = {
            {"procod", Tipo::Inteiro}, {"procodbar", Tipo::Texto}, {"prosta", Tipo::Texto}, {"prodes", Tipo::Texto},
            {"prodesreduzida", Tipo::Texto}, {"proembcod", Tipo::Inteiro}, {"protipoemb", Tipo::Texto},
            {"proemb", Tipo::Texto}, {"proun", Tipo::Texto}, {"promult", Tipo::Inteiro}, {"provl", Tipo::Real},
            {"prodesc", Tipo::Real}, {"proncm", Tipo::Texto}, {"protribcod", Tipo::Inteiro},
            {"probalanca", Tipo::Texto}, {"procstpiscofinscod", Tipo::Texto}};
        t.push_back({"pro",
                     "select prodtalt, procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, "
                     "proemb, proun, promult, provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod, "
                     "prodtatualizacao from pdv.pro where prodtatualizacao > :0",
                     true, pro, {0, 5}, Upsert("INSERT INTO pro ( \n", ") ", "pk_pro", pro), S::NcmItens});
        std::vector<Coluna> trib = {
            {"tribcod", Tipo::Inteiro}, {"tribdes", Tipo::Texto}, {"tribcfopcod", Tipo::Inteiro},
            {"tribcsosncod", Tipo::Inteiro}, {"tribicms", Tipo::Real}, {"tribcst", Tipo::Texto},
            {"tribpercredbcicms", Tipo::Real}, {"trib_ben_cbenef", Tipo::Texto}};
        t.push_back({"trib",
                     "select tribcod, tribdes, tribcfopcod, tribcsosncod, tribicms, tribcst, tribpercredbcicms, "
                     "trib_ben_cbenef from pdv.trib",
                     false, trib, {0}, Upsert("INSERT INTO public.trib \n(", ") ", "pk_tributacao", trib)});
        std::vector<Coluna> cli = {
            {"clicod", Tipo::Inteiro}, {"clicnpjcpf", Tipo::Texto}, {"clides", Tipo::Texto}, {"clifan", Tipo::Texto},
            {"clicontrib", Tipo::Texto}, {"clifone", Tipo::Texto}, {"clicep", Tipo::Inteiro}, {"clirua", Tipo::Texto},
            {"cliendernum", Tipo::Texto}, {"cliendercompl", Tipo::Texto}, {"clibai", Tipo::Texto},
            {"climun", Tipo::Texto}, {"climuncod", Tipo::Inteiro}, {"cliuf", Tipo::Texto},
            {"clipufcod", Tipo::Inteiro}};
        t.push_back({"cli",
                     "select clicod, clicnpjcpf, clides, clifan, clicontrib, clifone, clicep, clirua, cliendernum, "
                     "cliendercompl, clibai, climun, climuncod, cliuf, clipufcod, clidtatualizacao "
                     "from pdv.cli where clidtatualizacao > :0",
                     true, cli, {0}, Upsert("insert into cli(", ") ", "pk_cli", cli)});
        std::vector<Coluna> usu = {
            {"usucod", Tipo::Inteiro}, {"usuusuario", Tipo::Texto}, {"ususenha", Tipo::Texto},
            {"usudesc", Tipo::Real}, {"usuperfilfiscal", Tipo::Texto}, {"usuperfiloperador", Tipo::Texto}};
        t.push_back({"usu",
                     "select usucod, usuusuario, ususenha, usudesc, usuperfilfiscal, usuperfiloperador, "
                     "usudtatualizacao from pdv.usu where usudtatualizacao > :0",
                     true, usu, {0}, Upsert("insert into usu(", ") ", "pk_usu", usu)});
        std::vector<Coluna> dq = {
            {"dqcod", Tipo::Inteiro}, {"dqsta", Tipo::Texto}, {"dqdtini", Tipo::DataHora},
            {"dqdtfim", Tipo::DataHora}, {"dqprocod", Tipo::Inteiro}, {"dquvecod", Tipo::Inteiro}};
        t.push_back({"descqtde",
                     "select dqlojacod, dqcod, dqsta, dqdtini, dqdtfim, dqprocod, dquvecod, descqtdedtatualizacao "
                     "from pdv.descqtde where descqtdedtatualizacao > :0",
                     true, dq, {0}, Upsert("insert into descqtde(", ") ", "descqtde_pk", dq), S::Faixas});
        return t;
    }();

    ConectarRemoto(DM, kSecaoConcentrador);
    Connection& remoto = DM.FDDBRemoto;

    porta_.setEditMens("Atualizando tabelas, aguarde...");
    int produtos = 0;
    bool atualizado = false;
    try {
        // one snapshot for the whole run; the concentrator's clock in UTC, so
        // the stamp means the same to it whatever the terminal's clock says
        remoto.exec("begin transaction isolation level repeatable read, read only; set local time zone 'UTC'");
        // a writer still open on the concentrator may commit rows stamped
        // before now: the stamp stays before its start
        const QDateTime inicio =
            EncontraValor(remoto, "select least(now(), (select min(xact_start) from pg_stat_activity "
                                  "where backend_xid is not null and pid <> pg_backend_pid()))::timestamp")
                .toDateTime();
        // never downloaded: everything
        const QDateTime desde = ctx_.DataAtualizacao.isValid() ? ctx_.DataAtualizacao
                                                                : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        for (const Tabela& t : tabelas) {
            const int n = baixar(t, desde);
            if (n > 0) atualizado = true;
            if (t.nome == "pro") produtos = n;
        }
        remoto.exec("commit");
        if (!recusadas_.isEmpty()) {
            // the stamp stays: the refused rows come down again next time
            qCWarning(lcSync, "atualização: %lld linha(s) recusada(s)", qlonglong(recusadas_.size()));
            QStringList primeiras = recusadas_.mid(0, 10);
            if (recusadas_.size() > 10) primeiras << QStringLiteral("... e mais %1").arg(recusadas_.size() - 10);
            Mensagem("Registros do concentrador não gravados:\r" + primeiras.join("\r"), tmInformacao);
        } else if (atualizado) {
            ExecutaQuery(DM.FDConnection1, "update pdv set pdvdtatualizacao = :0", Value(inicio));
            ctx_.DataAtualizacao = inicio;
        }
        if (produtos >= kProdutosParaResumo) {
            // the planner and the search summary judge the product list by
            // its statistics: brought up to date after a large download
            try {
                DM.FDConnection1.exec("analyze pro");
            } catch (const DbError& e) {
                qCWarning(lcSync, "atualização, estatísticas de pro: %s", qUtf8Printable(DescreverErro(e)));
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcSync, "atualização: %s", qUtf8Printable(DescreverErro(e)));
        try {
            if (remoto.isOpen()) remoto.exec("rollback");
        } catch (const std::exception& r) {
            qCWarning(lcSync, "atualização, ao desfazer: %s", qUtf8Printable(DescreverErro(r)));
        }
        porta_.setEditMens({});
        // the concentrator gone (it stopped answering): the sale screen says
        // so once in its message line and waits before trying again
        if (const auto* db = dynamic_cast<const DbError*>(&e); db && db->conexaoPerdida()) throw;
        Mensagem(QString::fromUtf8(e.what()), tmInformacao);
        return produtos;
    }
    porta_.setEditMens({});
    return produtos;
}

int AtualizacaoConcentrador::baixar(const Tabela& t, const QDateTime& desde)
{
    Connection& remoto = DM.FDDBRemoto;
    const Result r = t.incremental ? sql_OpenQuery(remoto, t.select, Value(desde)) : sql_OpenQuery(remoto, t.select);
    const int linhas = r.rows();
    if (linhas == 0) return 0;

    std::vector<int> idx;
    for (const Coluna& c : t.colunas) {
        const int i = r.colIndex(c.origem());
        if (i < 0) throw Erro(QStringLiteral("Coluna %1 ausente em pdv.%2 do concentrador").arg(c.origem(), t.nome));
        idx.push_back(i);
    }
    const SqlConvertido up = ConverterParametros(t.upsert);
    const SqlConvertido ncm = ConverterParametros(kNcmItens);
    const SqlConvertido faixa = ConverterParametros(kUpsertFaixa);

    std::vector<std::vector<Comando>> lote;
    std::vector<QString> chaves;
    int gravadas = 0;
    for (int l = 0; l < linhas; ++l) {
        QStringList chave;
        for (int k : t.chave) chave << r.text(l, idx[size_t(k)]);
        const QString nomeLinha = t.nome + " " + chave.join("/");
        try {
            std::vector<Comando> cmds;
            Comando c{up.sql, {}};
            for (size_t i = 0; i < t.colunas.size(); ++i)
                c.params.push_back(Converter(r.value(l, idx[i]), t.colunas[i].tipo, t.colunas[i].local));
            cmds.push_back(c);
            if (t.seguinte == Tabela::Seguinte::NcmItens) {
                // procod, proembcod, proncm as bound above
                cmds.push_back({ncm.sql, {c.params[12], c.params[0], c.params[5]}});
            } else if (t.seguinte == Tabela::Seguinte::Faixas) {
                const Result f = sql_OpenQuery(remoto, kFaixas, c.params[0]);
                for (int j = 0; j < f.rows(); ++j) {
                    Comando cf{faixa.sql, {}};
                    for (const Coluna& col : kColFaixa)
                        cf.params.push_back(Converter(f.value(j, f.colIndex(col.origem())), col.tipo, col.local));
                    cmds.push_back(cf);
                }
            }
            lote.push_back(std::move(cmds));
            chaves.push_back(nomeLinha);
        } catch (const ErroLinha& e) {
            recusadas_ << nomeLinha + ": " + e.texto();
            qCWarning(lcSync, "atualização, %s recusado: %s", qUtf8Printable(nomeLinha), qUtf8Printable(e.texto()));
        } catch (const DbError& e) {
            // a number the row cannot hold; anything else ends the run
            if (!FalhaDaLinha(e)) throw;
            recusadas_ << nomeLinha + ": " + e.texto();
            qCWarning(lcSync, "atualização, %s recusado: %s", qUtf8Printable(nomeLinha), qUtf8Printable(e.texto()));
        }
        if (int(lote.size()) >= kLote || l == linhas - 1) {
            gravarLote(t, lote, chaves);
            gravadas += int(lote.size());
            lote.clear();
            chaves.clear();
            if (auto* p = currentOperatorPort()) p->processEvents();
        }
    }
    return gravadas;
}

void AtualizacaoConcentrador::gravarLote(const Tabela&, const std::vector<std::vector<Comando>>& linhas,
                                         const std::vector<QString>& chaves)
{
    if (linhas.empty()) return;
    Connection& local = DM.FDConnection1;
    std::vector<Comando> todos;
    for (const auto& l : linhas) todos.insert(todos.end(), l.begin(), l.end());
    try {
        local.pipeline(todos);   // the batch is one local transaction
        return;
    } catch (const DbError& e) {
        if (!FalhaDaLinha(e)) throw;
    }
    // some row was refused: the batch again row by row, each row with its
    // follow-up all or nothing, to keep the others and name the refused one
    for (size_t i = 0; i < linhas.size(); ++i) {
        try {
            local.pipeline(linhas[i]);
        } catch (const DbError& e) {
            if (!FalhaDaLinha(e)) throw;
            recusadas_ << chaves[i] + ": " + e.texto();
            qCWarning(lcSync, "atualização, %s recusado: %s", qUtf8Printable(chaves[i]), qUtf8Printable(e.texto()));
        }
    }
}
