#include "db/Query.h"

#include <unordered_map>

namespace {
bool isIdentStart(QChar c) { return c.isLetter() || c == '_'; }
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }

SqlConvertido converter(const QString& sql)
{
    SqlConvertido out;
    QString res;
    res.reserve(sql.size() + 8);
    std::vector<QString> names;
    const int n = int(sql.size());
    for (int i = 0; i < n;) {
        QChar c = sql[i];
        if (c == '\'' || c == '"') {
            // quoted text or identifier; a doubled quote stays inside
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            res += sql.mid(i, j - i + 1);
            i = j + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            int j = sql.indexOf('\n', i);
            if (j < 0) j = n;
            res += sql.mid(i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            int j = sql.indexOf("*/", i + 2);
            j = j < 0 ? n : j + 2;
            res += sql.mid(i, j - i);
            i = j;
        } else if (c == '$' && i + 1 < n && (sql[i + 1] == '$' || isIdentStart(sql[i + 1]))) {
            int j = i + 1;
            while (j < n && isIdentChar(sql[j])) ++j;
            if (j < n && sql[j] == '$') {
                QString tag = sql.mid(i, j - i + 1);
                int end = sql.indexOf(tag, j + 1);
                end = end < 0 ? n : end + int(tag.size());
                res += sql.mid(i, end - i);
                i = end;
            } else {
                res += sql.mid(i, j - i);
                i = j;
            }
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            res += "::";
            i += 2;
        } else if (c == ':' && i + 1 < n && (sql[i + 1].isDigit() || isIdentStart(sql[i + 1]))) {
            int j = i + 1;
            while (j < n && isIdentChar(sql[j])) ++j;
            QString name = sql.mid(i + 1, j - i - 1).toLower();
            size_t k = 0;
            while (k < names.size() && names[k] != name) ++k;
            if (k == names.size()) names.push_back(name);
            res += '$' + QString::number(k + 1);
            i = j;
        } else {
            res += c;
            ++i;
        }
    }
    out.sql = res.toStdString();
    out.nParams = int(names.size());
    return out;
}

// Statements are program constants; converting each once keeps the helpers
// close to a bare round trip. One cache per thread: the background sender
// runs statements beside the sale screen, and nothing here is shared.
const SqlConvertido& convertidoCache(const QString& sql)
{
    thread_local std::unordered_map<QString, SqlConvertido> cache;
    auto it = cache.find(sql);
    if (it != cache.end()) return it->second;
    if (cache.size() > 4096) cache.clear();
    return cache.emplace(sql, converter(sql)).first->second;
}

Result executar(Connection& c, const QString& sql, const Parametro& p)
{
    const SqlConvertido& s = convertidoCache(sql);
    return c.execParams(s.sql, VincularParametros(s, p, sql));
}
}  // namespace

SqlConvertido ConverterParametros(const QString& sql) { return converter(sql); }

std::vector<Value> VincularParametros(const SqlConvertido& s, const Parametro& p, const QString& sqlOriginal)
{
    std::vector<Value> bound(size_t(s.nParams));
    if (p.isArray()) {
        if (int(p.values().size()) > s.nParams)
            throw DbError(QString("A consulta tem %1 parâmetro(s) e recebeu %2 valores:\r\r%3")
                              .arg(s.nParams).arg(p.values().size()).arg(sqlOriginal), "07001");
        for (size_t i = 0; i < p.values().size(); ++i) bound[i] = p.values()[i];
    } else if (s.nParams > 0) {
        bound[0] = p.values()[0];
    }
    return bound;
}

void ExecutaQuery(Connection& c, const QString& TextoSql, const Parametro& Parametro)
{
    const SqlConvertido& s = convertidoCache(TextoSql);
    if (s.nParams == 0) {
        // several commands in one text run as one implicit transaction
        c.exec(TextoSql);
        return;
    }
    c.execParams(s.sql, VincularParametros(s, Parametro, TextoSql));
}

Result sql_OpenQuery(Connection& c, const QString& TextoSql, const Parametro& Parametro)
{
    try {
        return executar(c, TextoSql, Parametro);
    } catch (const DbError& e) {
        throw DbError("Erro na abertura da tabela\r\r" + e.texto() + "\r\r" + TextoSql, e.sqlState(), e.tipo());
    }
}

Variante EncontraValor(Connection& c, const QString& TextoSql, const Parametro& Parametro)
{
    Result r = sql_OpenQuery(c, TextoSql, Parametro);
    std::vector<Value> vals;
    const int cols = r.cols();
    vals.reserve(size_t(cols));
    for (int i = 0; i < cols; ++i) {
        if (r.rows() == 0 || r.isNull(0, i)) vals.push_back(Value::padraoPara(r.colType(i)));
        else vals.push_back(r.value(0, i));
    }
    return Variante(std::move(vals));
}

bool Encontrou(Connection& c, const QString& TextoSql, const Parametro& Parametro)
{
    return executar(c, TextoSql, Parametro).rows() > 0;
}
