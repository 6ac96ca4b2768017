#include "sale/IndiceBusca.h"
#include "sale/Registro.h"

#include <QRandomGenerator>
#include <algorithm>

#include "sale/Pesquisa.h"

namespace {

const char* const kColunas = "procod,procodbar,prodes,proemb,proun,provl,probalanca,proembcod";

// Blocks walked one after the other before a text of 3 letters or more goes
// on with the trigram index: by then its rows are few and far apart.
constexpr int kOrcamentoBlocos = 16;
// Sequences of 1 to 4 letters go into the filters: with 3 only, a block
// holding "CAR" in one row and "ARR" in another would claim "CARR".
constexpr int kMaiorSequencia = 4;

// The summary as read from the database.
struct Resumo {
    long construcao = 0;
    long alteracao = 0;
    int bits = 0;
    int hashes = 0;
    std::vector<std::vector<Value>> inicio;   // first key of each block (empty on block 0)
    std::vector<char> sujo;
    std::vector<QByteArray> assinatura;
};
Resumo g_resumo;

uint64_t misturar(uint64_t h)
{
    // splitmix64's finaliser: FNV alone leaves the high bits poorly mixed
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

uint64_t hashSequencia(const char32_t* p, int n)
{
    uint64_t h = 1469598103934665603ULL ^ uint64_t(n);
    for (int i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b) {
            h ^= (uint32_t(p[i]) >> (8 * b)) & 0xff;
            h *= 1099511628211ULL;
        }
    return misturar(h);
}

template <typename F>
void posicoes(uint64_t h, int bits, int hashes, F&& f)
{
    const uint32_t h1 = uint32_t(h), h2 = uint32_t(h >> 32) | 1;
    for (int i = 0; i < hashes; ++i) f((h1 + uint32_t(i) * h2) & uint32_t(bits - 1));
}

void marcar(QByteArray& a, const QString& minusculo, int bits, int hashes)
{
    const std::u32string u = minusculo.toStdU32String();
    const int n = int(u.size());
    char* d = a.data();
    for (int i = 0; i < n; ++i)
        for (int t = 1; t <= kMaiorSequencia && i + t <= n; ++t)
            posicoes(hashSequencia(u.data() + i, t), bits, hashes, [d](uint32_t p) { d[p >> 3] |= char(1 << (p & 7)); });
}

// An array literal of the server's text form ("{a,"b c",NULL}").
QString literalArray(const QStringList& itens, const std::vector<bool>& nulos)
{
    QString s = "{";
    for (int i = 0; i < itens.size(); ++i) {
        if (i) s += ',';
        if (nulos[size_t(i)]) {
            s += "NULL";
            continue;
        }
        QString e = itens[i];
        e.replace('\\', "\\\\").replace('"', "\\\"");
        s += '"' + e + '"';
    }
    return s + "}";
}

bool lerResumo(Connection& c, long construcao, long alteracao, int bits, int hashes)
{
    if (bits <= 0 || (bits & (bits - 1)) || hashes <= 0 || hashes > 16) return false;
    Resumo r;
    r.construcao = construcao;
    r.alteracao = alteracao;
    r.bits = bits;
    r.hashes = hashes;
    const Result q =
        c.exec("select bloco, prodes, procod, proembcod, sujo, assinatura from pro_busca_bloco order by bloco");
    for (int i = 0; i < q.rows(); ++i) {
        // blocks numbered from 0 without gaps, each with a filter of the
        // size the state names; anything else is not used
        if (q.value(i, 0).toInt() != i) return false;
        const QByteArray hex(PQgetvalue(q.get(), i, 5), PQgetlength(q.get(), i, 5));
        if (!hex.startsWith("\\x")) return false;
        QByteArray a = QByteArray::fromHex(hex.mid(2));
        if (a.size() != bits / 8) return false;
        if (i == 0) r.inicio.emplace_back();
        else if (q.isNull(i, 1)) return false;
        else r.inicio.push_back({q.value(i, 1), q.value(i, 2), q.value(i, 3)});
        r.sujo.push_back(q.value(i, 4).toBool());
        r.assinatura.push_back(std::move(a));
    }
    if (r.inicio.empty()) return false;
    g_resumo = std::move(r);
    return true;
}

// Brings the summary in memory up to date; false when there is none to use.
bool atualizar(Connection& c, const QString& texto, QString& minusculo)
{
    Result e;
    try {
        e = c.execParams(std::string("select lower($1::text), construcao, alteracao, bits, hashes from pro_busca_estado"),
                         {texto});
    } catch (const DbError& erro) {
        if (erro.conexaoPerdida()) throw;
        qCWarning(lcSale, "resumo da pesquisa não lido: %s", qUtf8Printable(DescreverErro(erro)));
        return false;   // an older database without the summary
    }
    if (e.rows() != 1) return false;
    minusculo = e.value(0, 0).toString();
    const long construcao = long(e.value(0, 1).toInt64()), alteracao = long(e.value(0, 2).toInt64());
    if (construcao == 0) return false;
    if (construcao != g_resumo.construcao) {
        g_resumo = Resumo();
        return lerResumo(c, construcao, alteracao, e.value(0, 3).toInt(), e.value(0, 4).toInt());
    }
    if (alteracao != g_resumo.alteracao) {
        const Result s = c.exec("select bloco from pro_busca_bloco where sujo");
        for (int i = 0; i < s.rows(); ++i) {
            const int b = s.value(i, 0).toInt();
            if (b >= 0 && b < int(g_resumo.sujo.size())) g_resumo.sujo[size_t(b)] = 1;
        }
        g_resumo.alteracao = alteracao;
    }
    return true;
}

void juntar(IndiceBusca::Pagina& p, const Result& r, int ate = -1)
{
    if (p.colunas.isEmpty())
        for (int i = 0; i < r.cols(); ++i) p.colunas << r.colName(i);
    const int n = ate < 0 ? r.rows() : std::min(ate, r.rows());
    for (int l = 0; l < n; ++l) {
        std::vector<Value> linha;
        linha.reserve(size_t(r.cols()));
        for (int i = 0; i < r.cols(); ++i) linha.push_back(r.value(l, i));
        p.linhas.push_back(std::move(linha));
    }
}

std::vector<Value> chaveDe(const IndiceBusca::Pagina& p)
{
    const auto& l = p.linhas.back();
    return {l[2], l[0], l[7]};   // prodes, procod, proembcod
}

// The rows of the list after `depois` (exclusive) or from `desde`
// (inclusive) and before `ate`, matching the pattern.
Result faixa(Connection& c, const QString& padrao, const std::vector<Value>& depois, const std::vector<Value>& desde,
             const std::vector<Value>& ate, int limite)
{
    // "|| ''" keeps the trigram index out: a plan kept for any text could
    // otherwise read every match of a common one to sort out a few
    std::string sql = std::string("select ") + kColunas + "\nfrom pro\nwhere prosta='A' and (prodes || '') ilike $1";
    std::vector<Value> p{padrao};
    auto limitar = [&](const std::vector<Value>& k, const char* op) {
        const int n = int(p.size());
        sql += "\nand (prodes, procod, proembcod) " + std::string(op) + " ($" + std::to_string(n + 1) + "::varchar, $" +
               std::to_string(n + 2) + "::int4, $" + std::to_string(n + 3) + "::int4)";
        p.insert(p.end(), k.begin(), k.end());
    };
    if (!depois.empty()) limitar(depois, ">");
    else if (!desde.empty()) limitar(desde, ">=");
    if (!ate.empty()) limitar(ate, "<");
    // the limit is written out: a plan kept for a bound limit is made for
    // a tenth of the table, and that is a full scan and a sort
    sql += "\norder by prodes, procod, proembcod\nlimit " + std::to_string(limite);
    return c.execParams(sql, p);
}

}  // namespace

std::vector<uint32_t> IndiceBusca::posicoesBusca(const QString& minusculo)
{
    const std::u32string u = minusculo.toStdU32String();
    const int n = int(u.size());
    std::vector<uint32_t> r;
    auto guardar = [&r](uint32_t p) { r.push_back(p); };
    if (n == 0) return r;
    // every sequence of the longest length kept covers the shorter ones
    const int t = std::min(n, kMaiorSequencia);
    for (int i = 0; i + t <= n; ++i) posicoes(hashSequencia(u.data() + i, t), kBits, kHashes, guardar);
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
}

std::optional<IndiceBusca::Pagina> IndiceBusca::buscar(Connection& c, const QString& texto, int limite)
{
    if (texto.isEmpty()) return std::nullopt;
    QString minusculo;
    if (!atualizar(c, texto, minusculo)) return std::nullopt;
    const Resumo& r = g_resumo;
    if (r.bits != kBits || r.hashes != kHashes) return std::nullopt;
    const std::vector<uint32_t> pos = posicoesBusca(minusculo);

    Cursor cur;
    cur.padrao = TFormPesquisa::padraoBusca(texto);
    cur.construcao = r.construcao;
    const int n = int(r.inicio.size());
    for (int b = 0; b < n; ++b) {
        bool candidato = r.sujo[size_t(b)];
        if (!candidato) {
            const char* a = r.assinatura[size_t(b)].constData();
            candidato = std::all_of(pos.begin(), pos.end(), [a](uint32_t p) { return a[p >> 3] & (1 << (p & 7)); });
        }
        if (!candidato) continue;
        // consecutive candidates make one range
        if (!cur.faixas.empty() && cur.faixas.back() == b) cur.faixas.back() = b + 1;
        else {
            cur.faixas.push_back(b);
            cur.faixas.push_back(b + 1);
        }
    }
    cur.letras = int(minusculo.toStdU32String().size());
    return continuar(c, cur, limite);
}

std::optional<IndiceBusca::Pagina> IndiceBusca::continuar(Connection& c, const Cursor& cursor, int limite)
{
    if (cursor.construcao != g_resumo.construcao) return std::nullopt;
    const Resumo& r = g_resumo;
    const int n = int(r.inicio.size());
    Pagina p;
    p.cursor = cursor;
    Cursor& k = p.cursor;
    int andados = 0;
    while (int(p.linhas.size()) < limite) {
        const int falta = limite - int(p.linhas.size());
        const bool restam = k.faixa * 2 < k.faixas.size();
        std::vector<Value> desde;
        if (!k.porTrigramas && restam && k.letras >= 3 && andados >= kOrcamentoBlocos) {
            // Many blocks claim the text and few of their rows hold it: the
            // rest is read through the trigram index, from where the walk is.
            k.porTrigramas = true;
            if (k.ultima.empty()) desde = r.inicio[size_t(k.faixas[k.faixa * 2])];
        }
        if (k.porTrigramas) {
            std::vector<Value> v{k.padrao};
            std::string cond;
            if (!k.ultima.empty() || !desde.empty()) {
                cond = std::string("\nand (prodes, procod, proembcod) ") + (k.ultima.empty() ? ">=" : ">") +
                       " ($2::varchar, $3::int4, $4::int4)";
                const auto& b = k.ultima.empty() ? desde : k.ultima;
                v.insert(v.end(), b.begin(), b.end());
            }
            // unprepared: planned for the text typed; "offset 0" keeps the
            // inner select apart, so it finds every match before sorting
            const Result q = c.execUnico(std::string("select * from (select ") + kColunas +
                                             "\nfrom pro\nwhere prosta='A' and prodes ilike $1" + cond +
                                             "\noffset 0) s\norder by prodes, procod, proembcod\nlimit " +
                                             std::to_string(falta),
                                         v);
            juntar(p, q);
            if (!p.linhas.empty()) k.ultima = chaveDe(p);
            p.fim = q.rows() < falta;
            return p;
        }
        if (!restam) {
            p.fim = true;
            break;
        }
        const int de = k.faixas[k.faixa * 2], ate = k.faixas[k.faixa * 2 + 1];
        if (ate > n || de < 0 || de >= ate) return std::nullopt;
        const std::vector<Value> fim = ate < n ? r.inicio[size_t(ate)] : std::vector<Value>{};
        const Result q = faixa(c, k.padrao, k.ultima, r.inicio[size_t(de)], fim, limite);
        juntar(p, q, falta);
        andados += ate - de;
        if (q.rows() >= falta) {
            k.ultima = chaveDe(p);   // this range may hold more
        } else {
            k.ultima.clear();        // done with it; the next range starts at its first block
            ++k.faixa;
        }
    }
    return p;
}

void IndiceBusca::reconstruir(Connection& c)
{
    Transaction t(c);
    // no product changes while the list is read and the summary replaced
    c.exec("lock table pro in share mode");
    c.exec("delete from pro_busca_bloco");
    c.exec("declare c_pro_busca no scroll cursor for\n"
           "select lower(prodes), prodes, procod, proembcod from pro\n"
           "where prosta='A' and prodes is not null\n"
           "order by prodes, procod, proembcod");
    // blocks go to the server a few at a time, so the build holds little
    struct {
        QStringList bloco, prodes, procod, proembcod, linhas, assinatura;
        std::vector<bool> nulos;
    } lote;
    auto gravar = [&] {
        if (lote.bloco.isEmpty()) return;
        const std::vector<bool> nenhum(size_t(lote.bloco.size()), false);
        c.execUnico("insert into pro_busca_bloco (bloco, prodes, procod, proembcod, linhas, assinatura)\n"
                    "select * from unnest($1::int4[], $2::varchar[], $3::int4[], $4::int4[], $5::int4[], $6::bytea[])",
                    {literalArray(lote.bloco, nenhum), literalArray(lote.prodes, lote.nulos),
                     literalArray(lote.procod, lote.nulos), literalArray(lote.proembcod, lote.nulos),
                     literalArray(lote.linhas, nenhum), literalArray(lote.assinatura, nenhum)});
        lote = {};
    };
    int blocos = 0, noBloco = 0;
    QByteArray atual;
    auto fechar = [&] {
        lote.linhas << QString::number(noBloco);
        lote.assinatura << "\\x" + QString::fromLatin1(atual.toHex());
        if (lote.bloco.size() == 64) gravar();
    };
    for (;;) {
        const Result r = c.exec("fetch 20000 from c_pro_busca");
        for (int i = 0; i < r.rows(); ++i) {
            if (atual.isEmpty() || noBloco == kLinhasPorBloco) {
                if (!atual.isEmpty()) fechar();
                const bool primeiro = blocos == 0;
                lote.bloco << QString::number(blocos++);
                lote.prodes << (primeiro ? QString() : r.text(i, 1));
                lote.procod << (primeiro ? QString() : r.text(i, 2));
                lote.proembcod << (primeiro ? QString() : r.text(i, 3));
                lote.nulos.push_back(primeiro);
                atual = QByteArray(kBits / 8, '\0');
                noBloco = 0;
            }
            marcar(atual, r.text(i, 0), kBits, kHashes);
            ++noBloco;
        }
        if (r.rows() < 20000) break;
    }
    c.exec("close c_pro_busca");
    if (!atual.isEmpty()) fechar();
    gravar();
    // a number no other build used, so a program holding an older summary
    // of this or another database reads it again
    const qint64 construcao = qint64(QRandomGenerator::system()->generate64() >> 2) + 1;
    c.execUnico("update pro_busca_estado set construcao=$1, alteracao=0, bits=$2, hashes=$3",
                {Value(int64_t(construcao)), kBits, kHashes});
    t.commit();
}

bool IndiceBusca::precisaReconstruir(Connection& c)
{
    // a database the installation did not prepare has no summary to build
    if (c.exec("select to_regclass('public.pro_busca_estado') is null or to_regclass('public.pro_busca_bloco') is null")
            .value(0, 0)
            .toBool())
        return false;
    const Result e = c.exec(
        "select e.construcao, (select count(*) from pro_busca_bloco), (select count(*) from pro_busca_bloco where sujo),\n"
        "       (select reltuples from pg_class where oid = 'public.pro'::regclass)\n"
        "from pro_busca_estado e");
    if (e.rows() != 1) return false;
    const long construcao = long(e.value(0, 0).toInt64());
    const int blocos = e.value(0, 1).toInt(), sujos = e.value(0, 2).toInt();
    const double estimadas = e.value(0, 3).toDouble();
    if (construcao != 0) return sujos * 4 > blocos;
    return estimadas >= kMinimoProdutos;
}

void IndiceBusca::esquecer() { g_resumo = Resumo(); }
