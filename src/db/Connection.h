#pragma once
// RAII over libpq. Every failure surfaces as DbError carrying the server's
// text; nothing here talks to the operator.
#include <libpq-fe.h>

#include <QString>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/Value.h"

class Connection;

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& msg, QString sqlState = {})
        : std::runtime_error(msg.toStdString()), sqlState_(std::move(sqlState)) {}
    QString texto() const { return QString::fromStdString(what()); }
    const QString& sqlState() const { return sqlState_; }
    // The connection itself is gone (server down, network).
    bool conexaoPerdida() const { return sqlState_.startsWith("08") || sqlState_.startsWith("57P0"); }
private:
    QString sqlState_;
};

class Result {
public:
    Result() = default;
    explicit Result(PGresult* r) : r_(r, &PQclear) {}
    PGresult* get() const { return r_.get(); }
    explicit operator bool() const { return bool(r_); }

    int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
    int cols() const { return r_ ? PQnfields(r_.get()) : 0; }
    QString colName(int c) const { return QString::fromUtf8(PQfname(r_.get(), c)); }
    int colIndex(const char* name) const { return PQfnumber(r_.get(), name); }
    Oid colType(int c) const { return PQftype(r_.get(), c); }
    bool isNull(int row, int c) const { return PQgetisnull(r_.get(), row, c); }
    Value value(int row, int c) const {
        return Value::fromPg(PQgetvalue(r_.get(), row, c), PQgetlength(r_.get(), row, c),
                             PQgetisnull(r_.get(), row, c), PQftype(r_.get(), c), PQfname(r_.get(), c));
    }
    Value value(int row, const char* col) const;
    QString text(int row, int c) const { return QString::fromUtf8(PQgetvalue(r_.get(), row, c)); }
    long affected() const;

private:
    std::shared_ptr<PGresult> r_;
};

// One statement with $1.. parameters, for a pipeline.
struct Comando {
    std::string sql;
    std::vector<Value> params;
};

struct ConnParams {
    QString server, port, user, password, database;
    int connectTimeoutSec = 10;
    QString conninfo() const;
};

// Test hooks over every statement of every connection of the process, for
// the fault campaigns (a statement refused or a connection dropped at the Nth
// statement, a process killed right after the Nth commit). Unset in the
// program: a null test per statement.
//   antes  - before a statement is sent; what it throws fails the statement.
//   gravou - after a statement that wrote (INSERT, UPDATE, DELETE, COMMIT...)
//            and left the connection idle: its change is committed; `comando`
//            is its command tag ("COMMIT", "UPDATE 1").
struct GanchosConexao {
    void (*antes)(Connection&) = nullptr;
    void (*gravou)(Connection&, const char* comando) = nullptr;
};
extern GanchosConexao ganchosConexao;

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Throws DbError with the server's text when it cannot connect.
    void open(const ConnParams& p);
    void openConninfo(const QString& conninfo);
    void close();
    bool isOpen() const { return c_ != nullptr; }
    PGconn* raw() const { return c_; }

    // One or more commands as a single string, no parameters (simple protocol;
    // the server runs them as one implicit transaction).
    Result exec(const QString& sql);
    // One statement with $1.. parameters, sent as text and typed by the server.
    Result execParams(const QString& sql, const std::vector<Value>& params);
    Result execParams(const std::string& sql, const std::vector<Value>& params);
    // The same, planned for these values and not kept: for statements whose
    // best plan depends on what is bound (a common word or a rare one).
    Result execUnico(const std::string& sql, const std::vector<Value>& params);

    // Sends the statements together and waits once; they run as one
    // transaction (all or none). Throws the first error.
    std::vector<Result> pipeline(const std::vector<Comando>& cmds);

    // Checks a result and turns an error into DbError.
    Result check(PGresult* r);

private:
    void antes();
    // Calls the `gravou` hook when `r` committed a write.
    void depois(const Result& r);
    Result execPreparado(const std::string& sql, const std::vector<const char*>& values, int n);
    const std::string& preparar(const std::string& sql, int n);
    PGconn* c_ = nullptr;
    // statements with parameters are prepared once per connection: the
    // program's statements are constants, and parsing and planning them at
    // every keystroke costs more than the round trip
    std::unordered_map<std::string, std::string> preparados_;
    int seqPreparado_ = 0;
};

// Transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    void commit();
    // Ends it now (the destructor would do the same).
    void rollback();
private:
    Connection& c_;
    bool done_ = false;
};
