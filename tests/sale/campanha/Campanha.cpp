#include "Campanha.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <map>
#include <set>

#include "CertTeste.h"
#include "core/ConfigIni.h"
#include "db/Query.h"
#include "sefaz/CertificadosTLS.h"

namespace {
constexpr int kOperacaoVenda = 0x21;  // PWOPER_SALE

// Rows a query returns, one line each, for a message.
QStringList linhas(Connection& sql, const QString& consulta)
{
    const Result r = sql.exec(consulta);
    QStringList out;
    for (int i = 0; i < r.rows(); ++i) {
        QStringList c;
        for (int j = 0; j < r.cols(); ++j) c << r.colName(j) + "=" + (r.isNull(i, j) ? "null" : r.text(i, j));
        out << c.join(' ');
    }
    return out;
}

// Each row the query returns breaks the invariant `nome`.
void regra(QStringList& falhas, Connection& sql, const QString& nome, const QString& consulta)
{
    for (const QString& l : linhas(sql, consulta)) falhas << nome + ": " + l;
}

std::vector<QJsonObject> lerLog(const QString& arquivo, int desde = 0)
{
    std::vector<QJsonObject> r;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) return r;
    int n = 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty() && n++ >= desde) r.push_back(QJsonDocument::fromJson(l).object());
    return r;
}

QJsonObject lerJson(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Every approved card is either booked on a valid payment row and
// confirmed, or reversed; every booked card was approved.
void cartoes(QStringList& falhas, Connection& sql, const QString& pastaTef, int desde, bool fimDoDia)
{
    std::map<QString, QString> situacao;  // approved NSU -> "confirmada" / "desfeita" / ""
    for (const QJsonObject& l : lerLog(pastaTef + "/transacoes.log", desde)) {
        if (l.contains("operacao") && l["operacao"].toInt() == kOperacaoVenda && l["status"].toString() == "aprovada")
            situacao.emplace(l["nsu"].toString(), QString());
        else if (l.contains("confirmacao") && !l["situacao"].toString().isEmpty()) {
            auto it = situacao.find(l["nsu"].toString());
            if (it != situacao.end() && it->second.isEmpty()) it->second = l["situacao"].toString();
        }
    }
    std::map<QString, int> lancadas;
    const Result r = sql.exec("select trim(pagtefnsu) from pag where pagfintipo='TEF' and pagcanchorario is null");
    for (int i = 0; i < r.rows(); ++i) ++lancadas[r.text(i, 0)];
    for (const auto& [nsu, n] : lancadas) {
        if (!situacao.count(nsu)) falhas << "cartão lançado sem aprovação: NSU " + nsu;
        if (n > 1) falhas << "cartão lançado mais de uma vez: NSU " + nsu;
    }
    for (const auto& [nsu, s] : situacao) {
        const bool lancada = lancadas.count(nsu) > 0;
        if (lancada && s == "desfeita") falhas << "cartão lançado e desfeito: NSU " + nsu;
        if (!lancada && s == "confirmada") falhas << "cartão confirmado sem pagamento válido: NSU " + nsu;
        if (fimDoDia && s.isEmpty()) falhas << "cartão nem confirmado nem desfeito: NSU " + nsu;
    }
    if (fimDoDia && !lerJson(pastaTef + "/estado.json")["pendente"].isNull())
        falhas << "transação de cartão pendente no fim do dia";
}

}  // namespace

QStringList VerificarAutoridade(Connection& sql, const QString& arquivoEstado)
{
    QStringList falhas;
    const QJsonObject notas = lerJson(arquivoEstado)["notas"].toObject();
    std::set<QString> autorizadas;
    for (auto it = notas.begin(); it != notas.end(); ++it) {
        const QJsonObject n = it.value().toObject();
        const int cStat = n["cStat"].toInt();
        if ((cStat != 100 && cStat != 150) || n["cancelada"].toBool()) continue;
        QString chave = it.key();
        if (chave.startsWith("NFe")) chave = chave.mid(3);
        autorizadas.insert(chave);
        const int n1 = EncontraValor(sql,
                                     "select count(*) from cupom where replace(cupsefazchave,'NFe','')=:0 "
                                     "and cupsefazsituacao='AUTORIZADO' and cupsta='FECHADO'",
                                     chave)
                           .toInt();
        if (n1 != 1) falhas << "NFC-e autorizada sem venda que a registre: " + chave;
    }
    const Result r = sql.exec("select cupcod, replace(cupsefazchave,'NFe','') from cupom "
                              "where cupsefazsituacao='AUTORIZADO'");
    for (int i = 0; i < r.rows(); ++i)
        if (!autorizadas.count(r.text(i, 1)))
            falhas << "venda " + r.text(i, 0) + " registrada autorizada com chave que a SEFAZ não tem: " + r.text(i, 1);
    return falhas;
}

int LinhasLogTef(const QString& pastaTef) { return int(lerLog(pastaTef + "/transacoes.log").size()); }

void InstalarAuditoriaFechamento(Connection& sql)
{
    sql.exec("create table campanha_fechamento (cupcod int, cupnum int, quando timestamp default clock_timestamp())");
    sql.exec("create function f_campanha_fechamento() returns trigger language plpgsql as $$ begin "
             "insert into campanha_fechamento (cupcod, cupnum) values (new.cupcod, new.cupnum); return null; end $$");
    sql.exec("create trigger t_campanha_fechamento after update on cupom for each row "
             "when (new.cupsta = 'FECHADO' and (old.cupsta is distinct from 'FECHADO' "
             "or old.cupnum is distinct from new.cupnum)) execute function f_campanha_fechamento()");
}

namespace {
struct Regra {
    const char* nome;
    const char* consulta;  // each row it returns breaks the rule
};

// What holds at any moment of the day, after any stop.
const Regra kRegras[] = {
    {"pagamentos válidos não somam cuppago",
     "select cupcod, cuppago, (select sum(pagpago) from pag where pagcupcod=cupcod and pagcanchorario is null) "
     "as pagamentos from cupom where cupcanchorario is null and round(coalesce(cuppago,0),2) <> "
     "round(coalesce((select sum(pagpago) from pag where pagcupcod=cupcod and pagcanchorario is null),0),2)"},
    {"cupom cancelado com pagamento válido",
     "select cupcod, pagcod from cupom join pag on pagcupcod=cupcod "
     "where cupcanchorario is not null and pagcanchorario is null"},
    // before its closing a receipt's lines add up to the total before the
    // discount; the closing spreads the discount over them
    {"cuptotal difere das linhas válidas menos o desconto",
     "select cupcod, cupsta, cuptotal, cupdesc, linhas from (select cupcod, cupsta, round(coalesce(cuptotal,0),2) "
     "as cuptotal, coalesce(cupdesc,0) as cupdesc, (select coalesce(sum(round(itemvltotal,2)),0) from item "
     "where itemcupcod=cupcod and itemcanchorario is null) as linhas from cupom) x "
     "where round(linhas - cupdesc, 2) <> cuptotal and not (cupsta='FECHADO' and cupdesc > 0 and linhas = cuptotal)"},
    {"cupom fechado sem pagar o total",
     "select cupcod, cuptotal, cuppago from cupom where cupsta='FECHADO' and round(cuppago,2) < round(cuptotal,2)"},
    {"número usado duas vezes ou pulado",
     "select opnfsta, count(*) as cupons, count(distinct cupnum) as numeros, min(cupnum) as menor, "
     "max(cupnum) as maior, (select case when opnfsta='GC' then pdvseqnf else pdvseqdoc end from pdv) as contador "
     "from (select opnfsta, cupnum from cupom join opnf on cupopnfcod=opnfcod where cupsta='FECHADO' "
     "and opnfsta in ('G','GC') union all select o.opnfsta, null from opnf o where opnfsta in ('G','GC')) x "
     "group by opnfsta having count(cupnum) <> count(distinct cupnum) "
     "or coalesce(max(cupnum),0) <> count(cupnum) "
     "or coalesce(max(cupnum),0) <> (select case when opnfsta='GC' then pdvseqnf else pdvseqdoc end from pdv)"},
    {"cupom não fechado com número",
     "select cupcod, cupsta, cupnum from cupom where cupsta <> 'FECHADO' and coalesce(cupnum,0) <> 0"},
    {"cupom fechado duas vezes",
     "select cupcod, count(*) as fechamentos from campanha_fechamento group by cupcod having count(*) > 1"},
    {"pagamento válido sem seu movimento VENDA (ou com outro valor)",
     "select pagcod, pagcupcod, pagvalor from pag where pagcanchorario is null and (select count(*) from mv "
     "where mvpagcod=pagcod and mvtipo='VENDA' and mvcanchorario is null and mvvalor=pagvalor) <> 1"},
    {"movimento VENDA válido sem pagamento válido",
     "select mvcod, mvpagcod, mvvalor from mv where mvtipo='VENDA' and mvcanchorario is null and not exists "
     "(select 1 from pag where pagcod=mvpagcod and pagcanchorario is null)"},
    {"movimento VENDA fora da sessão do cupom",
     "select mvcod, mvabertcod, cupabertcod from mv join pag on pagcod=mvpagcod join cupom on cupcod=pagcupcod "
     "where mvtipo='VENDA' and mvabertcod is distinct from cupabertcod"},
    {"sessão sem exatamente um movimento ABERTURA",
     "select abertcod, (select count(*) from mv where mvabertcod=abertcod and mvtipo='ABERTURA' "
     "and mvcanchorario is null) as aberturas from abertura where (select count(*) from mv where "
     "mvabertcod=abertcod and mvtipo='ABERTURA' and mvcanchorario is null) <> 1"},
    {"mais de uma sessão aberta",
     "select count(*) as abertas from abertura where abertfimhorario is null having count(*) > 1"},
    {"saldo do fechamento difere dos movimentos",
     "select abertcod, fechamentos, saldo, movimentos from (select abertcod, abertfimhorario, "
     "(select count(*) from mv where mvabertcod=abertcod and mvtipo='FECHAMENTO' and mvcanchorario is null) "
     "as fechamentos, (select sum(mvvalor) from mv where mvabertcod=abertcod and mvtipo='FECHAMENTO' and "
     "mvcanchorario is null) as saldo, (select coalesce(sum(case when mvtipo='SANGRIA' then -mvvalor else mvvalor "
     "end),0) from mv where mvabertcod=abertcod and mvtipo in ('ABERTURA','SUPRIMENTO','VENDA','SANGRIA') and "
     "mvcanchorario is null) as movimentos from abertura) x where (abertfimhorario is null and fechamentos <> 0) "
     "or (abertfimhorario is not null and (fechamentos <> 1 or saldo <> movimentos))"},
    {"sessão fechada com movimento não acertado",
     "select mvcod, mvabertcod, mvtipo from mv join abertura on abertcod=mvabertcod "
     "where abertfimhorario is not null and mvdtacerto is null"},
};

// What holds once the day is finished.
const Regra kRegrasFimDoDia[] = {
    {"estado da venda não livre no fim do dia",
     "select estdes from estado where estdes not in ('LIVRE','GAVETA')"},
    {"cupom aberto com itens no fim do dia",
     "select cupcod from cupom where cupsta='ABERTO' and exists (select 1 from item where itemcupcod=cupcod "
     "and itemcanchorario is null)"},
    {"venda fiscal fechada sem documento no fim do dia",
     "select cupcod, cupsefazsituacao from cupom join opnf on cupopnfcod=opnfcod where cupsta='FECHADO' "
     "and opnfsta='GC' and coalesce(cupsefazsituacao,'') not in ('AUTORIZADO','CONTINGENCIA')"},
    {"caixa aberto no fim do dia", "select abertcod from abertura where abertfimhorario is null"},
};
}  // namespace

QStringList VerificarInvariantes(Connection& sql, const QString& pasta, bool fimDoDia, const QString& pastaTef,
                                 int desdeLinhaTef)
{
    QStringList f;
    for (const Regra& r : kRegras) regra(f, sql, r.nome, r.consulta);
    cartoes(f, sql, pastaTef.isEmpty() ? pasta + "/tef" : pastaTef, desdeLinhaTef, fimDoDia);
    if (fimDoDia) {
        // mid-way an authorised document may still be on its way to its row
        f << VerificarAutoridade(sql, pasta + "/sefaz/estado.json");
        for (const Regra& r : kRegrasFimDoDia) regra(f, sql, r.nome, r.consulta);
    }
    return f;
}

namespace {
// Certificates are made once per process and copied into each folder.
QString modelo()
{
    static QTemporaryDir d;
    static const bool feito = [] {
        QDir(d.path()).mkpath("certificados");
        CriarCertificadoTeste(d.filePath("certificados/nfce.pfx"), 0xBEEF01, 365, "Pfx#Campanha-77");
        GerarCertificadosTLS(d.filePath("sefaz"));
        return true;
    }();
    (void)feito;
    return d.path();
}

void copiarPasta(const QString& de, const QString& para);
}  // namespace

void CopiarCertificados(const QString& pasta) { copiarPasta(modelo(), pasta); }

namespace {
void copiarPasta(const QString& de, const QString& para)
{
    QDir(para).mkpath(".");
    for (const QFileInfo& fi : QDir(de).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (fi.isDir()) copiarPasta(fi.filePath(), para + "/" + fi.fileName());
        else QFile::copy(fi.filePath(), para + "/" + fi.fileName());
    }
}
}  // namespace

TerminalCampanha::TerminalCampanha()
{
    CopiarCertificados(pasta());
    QDir(pasta()).mkpath("tef");
    GravarConfiguracao(pasta() + "/" + kArquivoConfig, SecaoConexao(db.tcp()) + "[TEF]\nbiblioteca=" +
                                                           VELMORA_PGWEBSIM + "\npasta=" + pasta() + "/tef\n");
    sql.exec("update pdv set pdvusatef='S', pdvcertnumserie='BEEF01', pdvidcsc='000001', pdvcsc='" + kCSCCampanha +
             "', pdvimpressoranfce='" + pasta() + "/impressora.prn'");
    InstalarAuditoriaFechamento(sql);
}

ResultadoDriver RodarDriver(const QStringList& args, int limiteMs)
{
    ResultadoDriver r;
    QProcess p;
    p.start(QString(VELMORA_BIN_DIR) + "/campanha_driver", args);
    if (!p.waitForStarted()) {
        r.erros = "campanha_driver não iniciou";
        return r;
    }
    if (!p.waitForFinished(limiteMs)) {
        p.kill();
        p.waitForFinished();
        r.erros = "campanha_driver não terminou em " + QString::number(limiteMs) + " ms; ";
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.codigo = p.exitCode();
    } else {
        r.morto = true;
    }
    r.saida = QString::fromUtf8(p.readAllStandardOutput());
    r.erros += QString::fromUtf8(p.readAllStandardError());
    return r;
}

namespace {
std::vector<PontoDia> lerDiario(const QString& arquivo)
{
    std::vector<PontoDia> r;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) return r;
    for (const QByteArray& l : f.readAll().split('\n')) {
        const QStringList c = QString::fromUtf8(l).split(' ', Qt::SkipEmptyParts);
        if (c.size() >= 3) r.push_back({c[0].toInt(), c[1], c[2], c.value(3)});
    }
    return r;
}

QString resumo(const ResultadoDriver& r)
{
    return QString("código %1%2; %3").arg(r.codigo).arg(r.morto ? " (morto)" : "").arg(r.erros.trimmed().right(2000));
}
}  // namespace

std::vector<PontoDia> DiaCompleto(QStringList& falhas)
{
    TerminalCampanha t;
    const QString diario = t.pasta() + "/diario.txt";
    const ResultadoDriver r = RodarDriver({t.pasta(), "dia", "0", diario});
    if (r.codigo != 0 || !r.saida.contains("FIM")) falhas << "o dia não chegou ao fim: " + resumo(r);
    falhas << VerificarInvariantes(t.sql, t.pasta(), true);
    return lerDiario(diario);
}

QStringList MatarERetomar(int n)
{
    QStringList falhas;
    TerminalCampanha t;
    const QString diario = t.pasta() + "/diario.txt";
    const ResultadoDriver d = RodarDriver({t.pasta(), "dia", QString::number(n), diario});
    const std::vector<PontoDia> pontos = lerDiario(diario);
    const QString onde = pontos.empty() ? QString("nenhum ponto") : pontos.back().descricao();
    if (!d.morto || pontos.empty() || pontos.back().n != n)
        return {QString("ponto %1 (%2): o dia não parou nele: %3").arg(n).arg(onde, resumo(d))};
    // what the kill left must already hold (a day half done)
    for (const QString& x : VerificarInvariantes(t.sql, t.pasta(), false)) falhas << "depois da queda: " + x;
    const ResultadoDriver r = RodarDriver({t.pasta(), "retomar"});
    if (r.codigo != 0 || !r.saida.contains("FIM")) falhas << "a retomada não chegou ao fim: " + resumo(r);
    for (const QString& x : VerificarInvariantes(t.sql, t.pasta(), true)) falhas << "depois da retomada: " + x;
    for (QString& x : falhas) x = QString("ponto %1 (%2): ").arg(n).arg(onde) + x;
    return falhas;
}
