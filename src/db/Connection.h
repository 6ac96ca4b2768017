#pragma once
// RAII over libpq. Every failure surfaces as DbError carrying the server's
// text; nothing here talks to the operator.
#include <libpq-fe.h>

#include <QString>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/Value.h"
#include "util/Erro.h"

class Connection;

// What a database failure means for the caller, from its SQLSTATE (one
// switch, TipoErroDbDe): whether the connection is gone, a rule of the
// schema refused the row, the transaction lost a race, or a prepared
// statement went stale under a schema change.
enum class TipoErroDb {
    ConexaoPerdida,   // class 08, 57P0x (server shut down), or libpq lost the socket
    Restricao,        // class 23: key, foreign key, not null, check
    Serializacao,     // 40001, 40P01: run the transaction again
    PlanoVelho,       // 0A000 (cached plan must not change result type), 26000, 42P05
    Outro
};
TipoErroDb TipoErroDbDe(const QString& sqlState);
const char* NomeTipoErroDb(TipoErroDb t);

class DbError : public Erro {
public:
    explicit DbError(const QString& msg, QString sqlState = {},
                     std::source_location onde = std::source_location::current())
        : Erro(msg, onde), sqlState_(std::move(sqlState)), tipo_(TipoErroDbDe(sqlState_)) {}
    // A failure whose kind is known apart from its SQLSTATE (the socket
    // closed under a statement that had its own).
    DbError(const QString& msg, QString sqlState, TipoErroDb tipo,
            std::source_location onde = std::source_location::current())
        : Erro(msg, onde), sqlState_(std::move(sqlState)), tipo_(tipo) {}
    const QString& sqlState() const { return sqlState_; }
    TipoErroDb tipo() const { return tipo_; }
    // The connection itself is gone (server down, network).
    bool conexaoPerdida() const { return tipo_ == TipoErroDb::ConexaoPerdida; }
private:
    QString sqlState_;
    TipoErroDb tipo_;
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
    // Bounds for a server over a network (0: libpq's and the system's
    // defaults). With a statement time-out the session's statement_timeout
    // is set and the client waits for an answer at most that plus the
    // connect time-out, then drops the connection: a peer that stopped
    // answering (packets dropped) cannot hold the caller.
    int statementTimeoutMs = 0;
    int keepalivesIdleSec = 0, keepalivesIntervalSec = 0, keepalivesCount = 0;
    int tcpUserTimeoutMs = 0;
    QString conninfo() const;
    int respostaMs() const { return statementTimeoutMs > 0 ? statementTimeoutMs + connectTimeoutSec * 1000 : 0; }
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
    // The answer to what was just sent, as PQexec gives it, waiting at most
    // respostaMs_ when set; on time-out the connection is closed and
    // DbError (connection lost) thrown.
    PGresult* resposta(bool enviado);
    void esperar(std::chrono::steady_clock::time_point limite);
    std::chrono::steady_clock::time_point limiteResposta() const;
    PGconn* c_ = nullptr;
    int respostaMs_ = 0;
    // statements with parameters are prepared once per connection: the
    // program's statements are constants, and parsing and planning them at
    // every keystroke costs more than the round trip
    std::unordered_map<std::string, std::string> preparados_;
    int seqPreparado_ = 0;
};

// Transaction that rolls back unless committed.
class Transaction {
public:
    // Throws ErroProgramacao when `c` is already inside a transaction: a
    // nested BEGIN would only warn, and the inner commit would then write
    // the outer work half done.
    explicit Transaction(Connection& c);
    ~Transaction();
    void commit();
    // Ends it now (the destructor would do the same).
    void rollback();
private:
    Connection& c_;
    bool done_ = false;
};
