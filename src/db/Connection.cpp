#include "db/Connection.h"

#include <cstdlib>

namespace {
QString quoteConnValue(const QString& v)
{
    QString out = "'";
    for (QChar ch : v) {
        if (ch == '\'' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "'";
}
}

Value Result::value(int row, const char* col) const
{
    int c = colIndex(col);
    if (c < 0) throw DbError(QString("Campo '%1' não encontrado").arg(col), "42703");
    return value(row, c);
}

long Result::affected() const
{
    const char* t = r_ ? PQcmdTuples(r_.get()) : "";
    return (t && *t) ? std::strtol(t, nullptr, 10) : 0;
}

QString ConnParams::conninfo() const
{
    return QString("host=%1 port=%2 user=%3 password=%4 dbname=%5 connect_timeout=%6 client_encoding=UTF8 application_name=VelmoraPDV")
        .arg(quoteConnValue(server), quoteConnValue(port), quoteConnValue(user), quoteConnValue(password),
             quoteConnValue(database))
        .arg(connectTimeoutSec);
}

Connection::~Connection() { close(); }

void Connection::open(const ConnParams& p) { openConninfo(p.conninfo()); }

void Connection::openConninfo(const QString& conninfo)
{
    close();
    PGconn* c = PQconnectdb(conninfo.toUtf8().constData());
    if (!c || PQstatus(c) != CONNECTION_OK) {
        QString msg = c ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : QString("sem memória");
        if (c) PQfinish(c);
        throw DbError(msg, "08001");
    }
    // server notices ("already exists, skipping") are not for the operator
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    c_ = c;
}

void Connection::close()
{
    if (c_) {
        PQfinish(c_);
        c_ = nullptr;
    }
}

Result Connection::check(PGresult* r)
{
    if (!r) throw DbError(QString::fromUtf8(PQerrorMessage(c_)).trimmed(), "08006");
    auto st = PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return Result(r);
    Result owned(r);
    QString msg = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    QString sqlState = state ? QString::fromLatin1(state) : QString();
    if (PQstatus(c_) == CONNECTION_BAD) sqlState = "08006";
    if (msg.isEmpty()) msg = QString::fromUtf8(PQerrorMessage(c_)).trimmed();
    throw DbError(msg, sqlState);
}

Result Connection::exec(const QString& sql)
{
    if (!c_) throw DbError("Conexão com o banco de dados não está aberta", "08003");
    return check(PQexec(c_, sql.toUtf8().constData()));
}

Result Connection::execParams(const QString& sql, const std::vector<Value>& params)
{
    return execParams(sql.toStdString(), params);
}

Result Connection::execParams(const std::string& sql, const std::vector<Value>& params)
{
    if (!c_) throw DbError("Conexão com o banco de dados não está aberta", "08003");
    std::vector<QByteArray> holders(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
        if (auto p = params[i].toPgParam()) {
            holders[i] = std::move(*p);
            values[i] = holders[i].constData();
        }
    }
    return check(PQexecParams(c_, sql.c_str(), int(params.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

Transaction::Transaction(Connection& c) : c_(c) { c_.exec("BEGIN"); }

Transaction::~Transaction()
{
    if (!done_) {
        try { c_.exec("ROLLBACK"); } catch (...) {}
    }
}

void Transaction::commit()
{
    c_.exec("COMMIT");
    done_ = true;
}
