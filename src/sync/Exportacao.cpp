#include "sync/Exportacao.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "db/Query.h"
#include "sync/ConexaoRemota.h"
#include "sync/Registro.h"

namespace {

const QStringList kColunasCupom = {
    "cupcod", "cuplojacod", "cuppdvcod", "cupnum", "cupserie", "cupsta", "cupopnfcod", "cupoperadcod",
    "cupinihorario", "cupclicod", "cupclicnpjcpf", "cupclides", "cupclifan", "cupclicontrib", "cupclifone",
    "cupclicep", "cupclirua", "cupcliendernum", "cupcliendercompl", "cupclibai", "cupclimun", "cupclimuncod",
    "cupcliuf", "cupnotalegal", "cuptotalhorario", "cupfimhorario", "cupcanchorario", "cupcancfiscalcod",
    "cuptotal", "cuppago", "cuptroco", "cupdesc", "cupdescfiscalcod", "cupdeschorario", "cuppdvnum",
    "cupabertcod", "cupprochorario", "cupsefazchave", "cupsefazsituacao", "cupsefazhorario",
    "cupsefazusuparcod", "cupsefazprotocolo", "cupsefazmens", "cupsefazxml", "cupsefazxmlnaoautorizado",
    "cupvendcod", "cupsefazinfprotdigval"};

const QStringList kColunasItem = {
    "itemcod", "itemlojacod", "itempdvcod", "itemopnfcod", "itemcupcod", "itemcadhorario", "itemseq",
    "itemcodbar", "itemprocod", "itemproembcod", "itemtipoemb", "itemprodes", "itemprodesreduzida",
    "itemproemb", "itemproun", "itempromult", "itemqt", "itemvltab", "itemvlven", "itemvltotal", "itemncm",
    "itemtribcfopcod", "itemtribcsosncod", "itemtribpercredbcicms", "itemtribbcicms", "itemtribaliqicms",
    "itemtribvlicms", "itemtribvloutros", "itemtribcst", "itemcanchorario", "itemcancfiscalcod",
    "itemdescfiscalcod", "itemdeschorario", "itemtribcstpiscofinscod", "itemtribaliqpis",
    "itemtribaliqcofins", "itemtribvlpis", "itemtribvlcofins"};

const QStringList kColunasPag = {
    "pagcod", "paglojacod", "pagpdvcod", "pagopnfcod", "pagcupcod", "pagcadhorario", "pagseq", "pagvalor",
    "pagpago", "pagtroco", "pagfincod", "pagfindes", "pagfintipo", "pagfinindice", "pagcobcod", "pagcobdes",
    "pagplpgcod", "pagplpgdes", "pagplpgcondicao", "pagcanchorario", "pagcancfiscalcod", "pagtotalcup",
    "pagpagocup"};

const QStringList kColunasParc = {
    "parccod", "parclojacod", "parcpdvcod", "parcopnfcod", "parccupcod", "parcpagcod", "parccadhorario",
    "parcseq", "parcvalor", "parcpago", "parcdtvenc", "parccheqbanco", "parccheqag", "parccheqcc",
    "parccheqnum", "parccheqemitente"};

const QString kClausulaAutorizados = QStringLiteral(
    "and case when opnfsta='G' then 1=1 else cupsefazsituacao in "
    "('AUTORIZADO','CANCELADO','INUTILIZADO','DENEGADO') end");

// "a,", "b,", "c"
QStringList linhasColunas(const QStringList& colunas)
{
    QStringList l;
    for (int i = 0; i < colunas.size(); ++i) l << colunas[i] + (i + 1 < colunas.size() ? "," : "");
    return l;
}

// ":0,:1,...,:9," in lines of ten, the last without the comma.
QStringList linhasMarcadores(int n)
{
    QStringList l;
    for (int i = 0; i < n; i += 10) {
        QString linha;
        for (int j = i; j < n && j < i + 10; ++j) linha += QString(":%1").arg(j) + (j + 1 < n ? "," : "");
        l << linha;
    }
    return l;
}

QString sqlInsercao(const QString& tabela, const QStringList& colunas, const QStringList& fim = {})
{
    QStringList l;
    l << "insert into pdv." + tabela + " (";
    l << linhasColunas(colunas);
    l << ") values (";
    l << linhasMarcadores(int(colunas.size()));
    l << ")";
    l << fim;
    return l.join('\n');
}

struct Consultas {
    QString cupons, itens, pags, parcs;
};

Consultas montarConsultas(bool menu, bool autorizados, bool comLista)
{
    const bool clausula = !menu || autorizados;
    Consultas q;
    QStringList l;
    l << "select now() as horario," << "COUNT(cupcod) OVER (ORDER BY 1) as numreg,"
      << "MIN(cupfimhorario) OVER (ORDER BY 1) as de," << "MAX(cupfimhorario) OVER (ORDER BY 1) as ate,";
    l << linhasColunas(kColunasCupom);
    l << "from cupom" << "join opnf on cupopnfcod=opnfcod" << "where cupsta='FECHADO'"
      << "and DATE(cupfimhorario) between :0 and :1";
    if (clausula) l << kClausulaAutorizados;
    l << "and cupprochorario is null";
    // the codes typed are bound as one array, never pasted into the text
    if (comLista) l << "and cupcod = any(:2::integer[])";
    l << "order by cupcod";
    q.cupons = l.join('\n');

    const auto filhos = [&](const QStringList& colunas, const QStringList& juncoes, const QStringList& antesDoCupom,
                            const QString& porCupom, const QStringList& fim) {
        QStringList f;
        f << "select" << linhasColunas(colunas) << "from cupom" << "join opnf on cupopnfcod=opnfcod" << juncoes
          << "where cupsta='FECHADO'" << "and DATE(cupfimhorario) between :0 and :1";
        if (menu && autorizados) f << kClausulaAutorizados;
        f << antesDoCupom << "and cupprochorario is null" << porCupom;
        if (menu && comLista) f << "and cupcod = any(:3::integer[])";
        f << fim;
        return f.join('\n');
    };
    q.itens = filhos(kColunasItem, {"join item on cupcod=itemcupcod"}, {"and itemcanchorario is null"},
                     "and itemcupcod=:2", {"order by itemseq"});
    q.pags = filhos(kColunasPag, {"join pag on cupcod=pagcupcod"}, {}, "and pagcupcod=:2", {});
    q.parcs = filhos(kColunasParc,
                     {"join pag on cupcod=pagcupcod", "join parc on pagcod=parcpagcod and pagcupcod=parccupcod"}, {},
                     "and parccupcod=:2", {});
    return q;
}

std::vector<Value> valoresLinha(const Result& r, int linha, int primeira, int n)
{
    std::vector<Value> v;
    v.reserve(size_t(n));
    for (int c = primeira; c < primeira + n; ++c) v.push_back(r.value(linha, c));
    return v;
}

// Failures already shown by the automatic upload in this run of the program:
// the same receipt refused for the same reason is shown once, then only logged.
std::set<std::pair<int, QString>>& avisados()
{
    static std::set<std::pair<int, QString>> s;
    return s;
}

// What tells one receipt from another with the same code: when it started,
// its total and its valid items. The time is compared to the second: the
// back office keeps what the terminal sent, to the millisecond.
struct Identidade {
    int cupcod = 0, num = 0, itens = 0;
    QDateTime inicio;
    Decimal total, soma;

    bool mesmoCupom(const Identidade& o) const
    {
        return std::abs(inicio.msecsTo(o.inicio)) < 1000 && total == o.total && itens == o.itens && soma == o.soma;
    }
    QString texto() const
    {
        return QString("cupom %1 nº %2 de %3, total %4, %5 item(ns) somando %6")
            .arg(cupcod)
            .arg(num)
            .arg(inicio.toString("dd/MM/yyyy HH:mm:ss"), QString::fromStdString(total.toString(2)))
            .arg(itens)
            .arg(QString::fromStdString(soma.toString(2)));
    }
};

Identidade lerIdentidade(Connection& c, const QString& sql, const std::vector<Value>& chave)
{
    const Result r = sql_OpenQuery(c, sql, chave);
    Identidade id;
    if (r.rows() == 0) return id;
    id.cupcod = r.value(0, "cupcod").toInt();
    id.num = r.value(0, "cupnum").toInt();
    id.inicio = r.value(0, "cupinihorario").toDateTime();
    id.total = r.value(0, "total").toDecimal();
    id.itens = r.value(0, "itens").toInt();
    id.soma = r.value(0, "soma").toDecimal();
    return id;
}

const QString kIdentidadeLocal = QStringLiteral(
    "select cupcod, cupnum, cupinihorario, round(cuptotal::numeric, 2) as total,\n"
    "(select count(*) from item where itemcupcod=cupcod and itemcanchorario is null) as itens,\n"
    "(select coalesce(round(sum(itemvltotal)::numeric, 2), 0) from item\n"
    " where itemcupcod=cupcod and itemcanchorario is null) as soma\n"
    "from cupom where cupcod=:0");
const QString kIdentidadeRemota = QStringLiteral(
    "select cupcod, cupnum, cupinihorario, round(cuptotal::numeric, 2) as total,\n"
    "(select count(*) from pdv.item where itemlojacod=cuplojacod and itempdvcod=cuppdvcod\n"
    " and itemcupcod=cupcod and itemcanchorario is null) as itens,\n"
    "(select coalesce(round(sum(itemvltotal)::numeric, 2), 0) from pdv.item where itemlojacod=cuplojacod\n"
    " and itempdvcod=cuppdvcod and itemcupcod=cupcod and itemcanchorario is null) as soma\n"
    "from pdv.cupom where cuplojacod=:0 and cuppdvcod=:1 and cupcod=:2");

// Collisions found in this run of the program, by local code: the automatic
// runs tell the operator of each one once; the export page lists them.
std::map<int, ColisaoExportacao>& colisoesConhecidas()
{
    static std::map<int, ColisaoExportacao> m;
    return m;
}

QString textoErro(const std::exception& e)
{
    if (const auto* erro = dynamic_cast<const Erro*>(&e)) return erro->texto();
    return QString::fromUtf8(e.what());
}

}  // namespace

std::vector<ColisaoExportacao> ColisoesExportacao()
{
    std::vector<ColisaoExportacao> v;
    for (const auto& [cupcod, c] : colisoesConhecidas()) v.push_back(c);
    return v;
}

std::vector<int> CodigosCupom(const QString& texto)
{
    std::vector<int> codigos;
    if (texto.trimmed().isEmpty()) return codigos;
    for (const QString& parte : texto.split(',')) {
        bool ok = false;
        const QString p = parte.trimmed();
        const int n = p.toInt(&ok);
        if (!ok || n <= 0 || !QRegularExpression("^[0-9]+$").match(p).hasMatch())
            throw Erro(QString("Informe os códigos dos cupons separados por vírgula (ex.: 12,15,20). "
                               "\"%1\" não é um código de cupom.").arg(p));
        codigos.push_back(n);
    }
    return codigos;
}

ResultadoExportacao Exportar(TDM& dm, const QString& Rotina, const OpcoesExportacao& opcoes,
                             const RetornoExportacao& retorno)
{
    const bool menu = Rotina == kRotinaFiscal;
    const auto log = [&](const QString& s) { if (menu && retorno.log) retorno.log(s); };
    // refused before anything is contacted
    const std::vector<int> codigos = menu ? CodigosCupom(opcoes.cupons) : std::vector<int>{};
    QString lista;
    if (!codigos.empty()) {
        QStringList l;
        for (int c : codigos) l << QString::number(c);
        lista = "{" + l.join(',') + "}";
    }

    ConectarRemoto(dm, kSecaoRetag);
    Connection& local = dm.FDConnection1;
    Connection& remoto = dm.FDDBRemoto;
    const bool processar = ParametrosRemotos(dm.ctx, kSecaoRetag).database == "dbconcentrador";

    if (menu) {
        log("----------------------------------------");
        log("*** " + EncontraValor(local, "select pdvdes from pdv where pdvcod=:0", dm.ctx.CodigoPDVLogado).toString());
        log("");
        log("- Cupom...");
    }

    const Consultas q = montarConsultas(menu, opcoes.somenteAutorizados, !lista.isEmpty());
    if (menu && opcoes.exibirSql && retorno.mensagem)
        for (const QString& s : {q.cupons, q.itens, q.pags, q.parcs}) retorno.mensagem(s);

    const QDate hoje = QDate::currentDate();
    const QDate de = menu ? opcoes.de : hoje;
    const QDate ate = menu ? opcoes.ate : hoje;
    std::vector<Value> filtro{Value(de), Value(ate)};
    if (!lista.isEmpty()) filtro.push_back(Value(lista));
    const Result cupons = sql_OpenQuery(local, q.cupons, filtro);

    static const QString insCupom = sqlInsercao("cupom", kColunasCupom, {"on conflict do nothing"});
    static const QString insItem = sqlInsercao("item", kColunasItem);
    static const QString insPag = sqlInsercao("pag", kColunasPag);
    static const QString insParc = sqlInsercao("parc", kColunasParc);
    const int colProc = int(kColunasCupom.indexOf("cupprochorario"));

    ResultadoExportacao res;
    if (cupons.rows() > 0) {
        if (menu && retorno.gaugeInicio) retorno.gaugeInicio(cupons.value(0, "numreg").toInt());
        for (int i = 0; i < cupons.rows(); ++i) {
            const int cupcod = cupons.value(i, "cupcod").toInt();
            const int loja = cupons.value(i, "cuplojacod").toInt();
            const int pdv = cupons.value(i, "cuppdvcod").toInt();
            bool remotoConfirmado = false;
            try {
                bool jaLa = false;
                std::optional<ColisaoExportacao> colisao;
                {
                    Transaction t(remoto);
                    std::vector<Value> v = valoresLinha(cupons, i, 4, int(kColunasCupom.size()));
                    v[size_t(colProc)] = Value(QDateTime::currentDateTime());
                    // a receipt already there (sent by a run that could not
                    // mark it here) is not sent again; another receipt with
                    // the same key is not this one, and this one stays unsent
                    jaLa = sql_OpenQuery(remoto, insCupom, v).affected() == 0;
                    if (jaLa) {
                        const Identidade aqui = lerIdentidade(local, kIdentidadeLocal, {Value(cupcod)});
                        const Identidade la =
                            lerIdentidade(remoto, kIdentidadeRemota, {Value(loja), Value(pdv), Value(cupcod)});
                        if (!aqui.mesmoCupom(la)) colisao = ColisaoExportacao{cupcod, aqui.texto(), la.texto()};
                    }
                    if (colisao) {
                        t.rollback();
                    } else if (!jaLa) {
                        std::vector<Value> p = {Value(de), Value(ate), Value(cupcod)};
                        if (!lista.isEmpty()) p.push_back(Value(lista));
                        const auto copiar = [&](const QString& sel, const QString& ins, int n) {
                            const Result r = sql_OpenQuery(local, sel, p);
                            for (int k = 0; k < r.rows(); ++k) ExecutaQuery(remoto, ins, valoresLinha(r, k, 0, n));
                        };
                        copiar(q.itens, insItem, int(kColunasItem.size()));
                        copiar(q.pags, insPag, int(kColunasPag.size()));
                        copiar(q.parcs, insParc, int(kColunasParc.size()));
                        if (processar)
                            sql_OpenQuery(remoto, "select * from f_processar_cupom(:0,:1,:2)",
                                          {Value(cupcod), Value(loja), Value(pdv)});
                    }
                    if (!colisao) t.commit();
                }
                if (colisao) {
                    qCWarning(lcSync, "cupom %d não exportado: a retaguarda tem outro cupom com a mesma chave "
                                      "(loja %d, pdv %d, código %d); aqui: %s; na retaguarda: %s",
                              cupcod, loja, pdv, cupcod, qUtf8Printable(colisao->local),
                              qUtf8Printable(colisao->retaguarda));
                    res.colisoes.push_back(*colisao);
                    log(QString("Cupom %1 não exportado: a retaguarda tem outro cupom com o mesmo código "
                                "(neste PDV: %2; na retaguarda: %3)")
                            .arg(cupcod)
                            .arg(colisao->local, colisao->retaguarda));
                    if (menu && retorno.gaugePasso) retorno.gaugePasso();
                    if (menu && retorno.processarEventos) retorno.processarEventos();
                    continue;
                }
                remotoConfirmado = true;
                // marked only once the back office holds the receipt
                ExecutaQuery(local, "update cupom set cupprochorario=now() where cupcod=:0", cupcod);
                ++res.enviados;
                colisoesConhecidas().erase(cupcod);
                if (jaLa) ++res.jaExistiam;
                if (jaLa) qCInfo(lcSync, "cupom %d já estava na retaguarda: só marcado", cupcod);
            } catch (const std::exception& e) {
                const QString motivo = textoErro(e);
                qCWarning(lcSync, "cupom %d não exportado%s: %s", cupcod,
                          remotoConfirmado ? " (gravado na retaguarda, não marcado)" : "", qUtf8Printable(DescreverErro(e)));
                res.falhas.push_back({cupcod, motivo});
                const QString texto = QString("Cupom %1 não exportado: %2").arg(cupcod).arg(motivo);
                if (menu) {
                    log(texto);
                    if (retorno.mensagem) retorno.mensagem(texto);
                } else if (avisados().insert({cupcod, motivo}).second && retorno.mensagem) {
                    retorno.mensagem(texto);
                }
                const auto* db = dynamic_cast<const DbError*>(&e);
                // the back office gone: the others would fail the same way
                if (db && db->conexaoPerdida()) {
                    res.conexaoPerdida = true;
                    break;
                }
                if (menu && !opcoes.rollback) break;
            }
            if (menu && retorno.gaugePasso) retorno.gaugePasso();
            if (menu && retorno.processarEventos) retorno.processarEventos();
        }
    }
    // the operator told once: the menu of every collision of its run, the
    // automatic runs only of one not seen before
    QStringList avisar;
    for (const ColisaoExportacao& c : res.colisoes) {
        auto& conhecidas = colisoesConhecidas();
        const auto it = conhecidas.find(c.cupcod);
        const bool nova = it == conhecidas.end() || it->second.retaguarda != c.retaguarda;
        conhecidas[c.cupcod] = c;
        if (menu || nova)
            avisar << QString("Cupom %1 - neste PDV: %2; na retaguarda: %3").arg(c.cupcod).arg(c.local, c.retaguarda);
    }
    if (!avisar.isEmpty() && retorno.mensagem)
        retorno.mensagem("A retaguarda já tem outro cupom com o mesmo código. Não exportado(s):\r" +
                         avisar.join("\r") + "\rVeja a página Exportação do menu geral.");
    if (menu) {
        if (retorno.gaugeFim) retorno.gaugeFim();
        log(" ok (" + QLocale(QLocale::Portuguese, QLocale::Brazil).toString(res.enviados) + ")");
        log("");
        log("Ok");
    }
    qCInfo(lcSync, "exportação %s: %d cupom(ns) enviado(s), %d falha(s), %d em colisão", qUtf8Printable(Rotina),
           res.enviados, int(res.falhas.size()), int(res.colisoes.size()));
    return res;
}

int ExportarFechamento(TDM& dm, int abertura)
{
    ConectarRemoto(dm, kSecaoRetag);
    Connection& local = dm.FDConnection1;
    Connection& remoto = dm.FDDBRemoto;
    // only the lines not sent yet; a line keeps the code of its document
    // from before the remote write, so one whose mark was lost is found there
    const Result fech = sql_OpenQuery(
        local,
        QStringList{"SELECT fechabertcod, fechabertpdvcod, fechabertpdvnum, fechinihorario, fechfiscalcod, "
                    "fechoperadcod, fechfincod, fechvlf, fechvlorig, fechdoccod ",
                    "FROM public.fech ", "where fechabertcod = :0 ", "and fechprochorario is null "}
            .join('\n'),
        abertura);

    static const QString insDoc = QStringList{
        "insert into doc( ",
        "docempparcod, --integer NOT NULL, ",
        "doccod, -- integer NOT NULL, ",
        "doctipo, -- character(3), ",
        "docsta, -- character(2), ",
        "docdsta, -- timestamp without time zone, ",
        "docfunparcod, -- integer, ",
        "docdlan, -- timestamp without time zone, ",
        "docdvenc, -- date, ",
        "docv, -- numeric(14,4) NOT NULL DEFAULT 0, ",
        "doctccod, -- integer, ",
        "docnum, -- character varying(18), ",
        "docdevparcod, -- integer, ",
        "docobs, -- text, ",
        "docdvenco, -- date, ",
        "doc_d_competencia, -- date, ",
        "doc_cart_codigo, -- integer, ",
        "doc_conta_id, -- integer NOT NULL, ",
        "doc_cc_id, -- integer NOT NULL, ",
        "doc_notafiscal, -- character varying(20), ",
        "docdonocxcod, -- integer, ",
        "docdonousuparcod, -- integer, ",
        "docdonodt, -- timestamp without time zone, ",
        "docparc ",
        ") values ( ",
        ":0,  ", ":1,  ", ":2,  ", ":3,  ", ":4,  ", ":5,  ", ":6,  ", ":7,  ", ":8,  ", ":9,  ",
        ":10,  ", ":11,  ", ":12,  ", ":13,  ", ":14,  ", ":15,  ", ":16,  ", ":17,  ", ":18,  ", ":19,  ",
        ":20,  ", ":21,  ", ":22)  "}.join('\n');
    static const QString insDocs = QStringList{
        "insert into docs ( ", "docsdocempparcod, ", "docsdoccod,  ", "docsdocsta,  ", "docsd,  ",
        "docsfunparcod  ", ") values (  ", ":0,  ", ":1,  ", ":2,  ", ":3,  ", ":4  )"}.join('\n');

    const int loja = dm.ctx.CodigoLojaLogada;
    const int operador = dm.ctx.CodigoOperadLogado;
    int documentos = 0;
    for (int i = 0; i < fech.rows(); ++i) {
        const Decimal diferenca = fech.value(i, "fechvlf").toDecimal() - fech.value(i, "fechvlorig").toDecimal();
        if (diferenca == Decimal()) continue;
        const int caixa =
            EncontraValor(local, "select pdvcxcod from pdv where pdvcod=:0", dm.ctx.CodigoPDVLogado).toInt();
        const Variante tipos = EncontraValor(remoto, "select confconta_tc_falta,confconta_tc_sobra from confconta limit 1");
        if (tipos.size() < 2)
            throw Erro("A retaguarda não tem os tipos de conta de falta e sobra de caixa (confconta).");
        const int tipo = diferenca > Decimal() ? tipos[1].toInt() : tipos[0].toInt();
        const QDateTime agora = QDateTime::currentDateTime();
        const QString numero = QString::number(loja) + QString::number(operador);
        const Value fincod = fech.value(i, "fechfincod");
        int doccod = fech.value(i, "fechdoccod").toInt();
        if (doccod == 0) {
            doccod = EncontraValor(remoto, "select nextval('seq_doc') as doccod").toInt();
            ExecutaQuery(local, "update fech set fechdoccod=:0 where fechabertcod=:1 and fechfincod=:2",
                         {doccod, abertura, fincod});
        }
        // the document and its status row together, or neither; one already
        // there (its mark here was lost) is only marked
        Transaction t(remoto);
        if (Encontrou(remoto, "select 1 from doc where docempparcod=:0 and doccod=:1", {loja, doccod})) {
            t.commit();
            ExecutaQuery(local, "update fech set fechprochorario=now() where fechabertcod=:0 and fechfincod=:1",
                         {abertura, fincod});
            qCInfo(lcSync, "fechamento %d: documento %d já na retaguarda", abertura, doccod);
            continue;
        }
        ExecutaQuery(remoto, insDoc,
                     std::vector<Value>{Value(loja), Value(doccod), Value("CRC"), Value("LA"), Value(agora),
                                        Value(operador), Value(agora), Value(agora.date()), Value(diferenca),
                                        Value(tipo), Value(numero), Value(operador),
                                        Value("REFERENTE AO FECHAMENTO DE CAIXA"), Value(agora.date()),
                                        Value(agora.date()), Value(1), Value(1), Value(1), Value(numero),
                                        Value(caixa), Value(operador), Value(agora), Value("1")});
        ExecutaQuery(remoto, insDocs,
                     std::vector<Value>{Value(loja), Value(doccod), Value("LA"), Value(agora), Value(operador)});
        t.commit();
        ExecutaQuery(local, "update fech set fechprochorario=now() where fechabertcod=:0 and fechfincod=:1",
                     {abertura, fincod});
        ++documentos;
        qCInfo(lcSync, "fechamento %d: documento %d de %s (tipo %d)", abertura, doccod,
               diferenca.toString().c_str(), tipo);
    }
    return documentos;
}

int ExportarFechamentosPendentes(TDM& dm)
{
    // cheap when nothing waits: the back office is reached only for a pending line
    const Result r = sql_OpenQuery(dm.FDConnection1,
                                   "select distinct fechabertcod from fech where fechprochorario is null "
                                   "and fechvlf <> fechvlorig order by 1");
    int documentos = 0;
    for (int i = 0; i < r.rows(); ++i) documentos += ExportarFechamento(dm, r.value(i, 0).toInt());
    return documentos;
}
