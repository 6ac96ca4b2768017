#include "db/Connection.h"
#include "db/Registro.h"
#include "util/RegistroArquivo.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

GanchosConexao ganchosConexao;

TipoErroDb TipoErroDbDe(const QString& sqlState)
{
    // PostgreSQL's errcodes appendix: the class is the first two characters
    const QStringView classe = QStringView(sqlState).left(2);
    if (classe == u"08") return TipoErroDb::ConexaoPerdida;
    if (classe == u"23") return TipoErroDb::Restricao;
    if (sqlState == u"57P01" || sqlState == u"57P02" || sqlState == u"57P03" || sqlState == u"57P04" ||
        sqlState == u"57P05")
        return TipoErroDb::ConexaoPerdida;   // shutdown, crash, starting up, database dropped, idle timeout
    if (sqlState == u"40001" || sqlState == u"40P01") return TipoErroDb::Serializacao;
    if (sqlState == u"0A000" || sqlState == u"26000" || sqlState == u"42P05") return TipoErroDb::PlanoVelho;
    return TipoErroDb::Outro;
}

const char* NomeTipoErroDb(TipoErroDb t)
{
    switch (t) {
    case TipoErroDb::ConexaoPerdida: return "conexão perdida";
    case TipoErroDb::Restricao: return "restrição";
    case TipoErroDb::Serializacao: return "serialização";
    case TipoErroDb::PlanoVelho: return "plano velho";
    case TipoErroDb::Outro: break;
    }
    return "outro";
}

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

namespace {
// The command tag of a statement that changes data (or ends a transaction
// that did).
bool escreveu(PGresult* r)
{
    const char* tag = PQcmdStatus(r);
    for (const char* p : {"INSERT", "UPDATE", "DELETE", "COMMIT", "MERGE", "COPY"})
        if (std::strncmp(tag, p, std::strlen(p)) == 0) return true;
    return false;
}
}  // namespace

void Connection::antes()
{
    if (ganchosConexao.antes) ganchosConexao.antes(*this);
}

void Connection::depois(const Result& r)
{
    if (ganchosConexao.gravou && r && PQtransactionStatus(c_) == PQTRANS_IDLE && escreveu(r.get()))
        ganchosConexao.gravou(*this, PQcmdStatus(r.get()));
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
    QString s = QString("host=%1 port=%2 user=%3 password=%4 dbname=%5 connect_timeout=%6 client_encoding=UTF8 application_name=VelmoraPDV")
        .arg(quoteConnValue(server), quoteConnValue(port), quoteConnValue(user), quoteConnValue(password),
             quoteConnValue(database))
        .arg(connectTimeoutSec);
    if (keepalivesIdleSec > 0)
        s += QString(" keepalives=1 keepalives_idle=%1 keepalives_interval=%2 keepalives_count=%3")
                 .arg(keepalivesIdleSec)
                 .arg(std::max(1, keepalivesIntervalSec))
                 .arg(std::max(1, keepalivesCount));
    if (tcpUserTimeoutMs > 0) s += QString(" tcp_user_timeout=%1").arg(tcpUserTimeoutMs);
    if (statementTimeoutMs > 0) s += " options=" + quoteConnValue(QString("-c statement_timeout=%1").arg(statementTimeoutMs));
    return s;
}

Connection::~Connection() { close(); }

void Connection::open(const ConnParams& p)
{
    EsconderNoRegistro(p.password);
    openConninfo(p.conninfo());
    respostaMs_ = p.respostaMs();
}

void Connection::openConninfo(const QString& conninfo)
{
    close();
    respostaMs_ = 0;
    PGconn* c = PQconnectdb(conninfo.toUtf8().constData());
    if (!c || PQstatus(c) != CONNECTION_OK) {
        QString msg = c ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : QString("sem memória");
        if (c) PQfinish(c);
        // libpq's text names the host and the user, never the password
        qCWarning(lcDb, "conexão recusada: %s", qUtf8Printable(msg));
        throw DbError(msg, "08001");
    }
    qCInfo(lcDb, "conectado a %s:%s/%s como %s", PQhost(c), PQport(c), PQdb(c), PQuser(c));
    // server notices ("already exists, skipping") are not for the operator
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    c_ = c;
}

void Connection::close()
{
    preparados_.clear();
    if (c_) {
        PQfinish(c_);
        c_ = nullptr;
    }
}

std::chrono::steady_clock::time_point Connection::limiteResposta() const
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(respostaMs_);
}

void Connection::esperar(std::chrono::steady_clock::time_point limite)
{
    if (!respostaMs_) return;   // PQgetResult blocks as long as it takes
    while (PQisBusy(c_)) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now()).count();
        if (resta <= 0) {
            const QString host = QString::fromUtf8(PQhost(c_));
            qCWarning(lcDb, "%s não respondeu em %d ms: conexão encerrada", qUtf8Printable(host), respostaMs_);
            close();
            throw DbError(QString("O servidor %1 não respondeu em %2 s.").arg(host).arg(respostaMs_ / 1000.0),
                          "08006", TipoErroDb::ConexaoPerdida);
        }
        pollfd p{PQsocket(c_), POLLIN, 0};
        const int n = poll(&p, 1, int(resta));
        if (n < 0 && errno != EINTR) return;   // PQgetResult reports the socket's failure
        // a broken socket: PQgetResult gives the error
        if (n > 0 && !PQconsumeInput(c_)) return;
    }
}

PGresult* Connection::resposta(bool enviado)
{
    if (!enviado) return nullptr;   // check() reads the reason from the connection
    const auto limite = limiteResposta();
    PGresult* fim = nullptr;
    for (;;) {
        try {
            esperar(limite);
        } catch (...) {
            if (fim) PQclear(fim);
            throw;
        }
        PGresult* r = PQgetResult(c_);
        if (!r) break;
        // like PQexec: the last result, but the first error wins
        if (fim && PQresultStatus(fim) == PGRES_FATAL_ERROR) {
            PQclear(r);
            continue;
        }
        if (fim) PQclear(fim);
        fim = r;
    }
    return fim;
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
    if (msg.isEmpty()) msg = QString::fromUtf8(PQerrorMessage(c_)).trimmed();
    // the socket is gone whatever the statement's own code says
    if (PQstatus(c_) == CONNECTION_BAD) {
        qCWarning(lcDb, "conexão perdida (%s): %s", qUtf8Printable(sqlState), qUtf8Printable(msg));
        throw DbError(msg, sqlState.isEmpty() ? QStringLiteral("08006") : sqlState, TipoErroDb::ConexaoPerdida);
    }
    throw DbError(msg, sqlState);
}

Result Connection::exec(const QString& sql)
{
    if (!c_) throw DbError("Conexão com o banco de dados não está aberta", "08003");
    antes();
    const QByteArray texto = sql.toUtf8();
    Result r = check(respostaMs_ ? resposta(PQsendQuery(c_, texto.constData()) == 1) : PQexec(c_, texto.constData()));
    depois(r);
    return r;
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
    if (params.empty()) {
        antes();
        Result r = check(respostaMs_ ? resposta(PQsendQueryParams(c_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1)
                                     : PQexecParams(c_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
        depois(r);
        return r;
    }
    return execPreparado(sql, values, int(params.size()));
}

Result Connection::execUnico(const std::string& sql, const std::vector<Value>& params)
{
    if (!c_) throw DbError("Conexão com o banco de dados não está aberta", "08003");
    std::vector<QByteArray> holders(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i)
        if (auto p = params[i].toPgParam()) {
            holders[i] = std::move(*p);
            values[i] = holders[i].constData();
        }
    antes();
    const int n = int(params.size());
    Result r = check(respostaMs_ ? resposta(PQsendQueryParams(c_, sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0) == 1)
                                 : PQexecParams(c_, sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0));
    depois(r);
    return r;
}

namespace {
struct Valores {
    std::vector<QByteArray> holders;
    std::vector<const char*> ptrs;
    explicit Valores(const std::vector<Value>& params) : holders(params.size()), ptrs(params.size(), nullptr)
    {
        for (size_t i = 0; i < params.size(); ++i)
            if (auto p = params[i].toPgParam()) {
                holders[i] = std::move(*p);
                ptrs[i] = holders[i].constData();
            }
    }
};
}  // namespace

const std::string& Connection::preparar(const std::string& sql, int n)
{
    auto it = preparados_.find(sql);
    if (it == preparados_.end()) {
        const std::string nome = "v" + std::to_string(++seqPreparado_);
        check(respostaMs_ ? resposta(PQsendPrepare(c_, nome.c_str(), sql.c_str(), n, nullptr) == 1)
                          : PQprepare(c_, nome.c_str(), sql.c_str(), n, nullptr));
        it = preparados_.emplace(sql, nome).first;
    }
    return it->second;
}

std::vector<Result> Connection::pipeline(const std::vector<Comando>& cmds)
{
    if (!c_) throw DbError("Conexão com o banco de dados não está aberta", "08003");
    std::vector<std::string> nomes;
    for (const Comando& c : cmds) nomes.push_back(preparar(c.sql, int(c.params.size())));
    if (ganchosConexao.antes)
        for (size_t i = 0; i < cmds.size(); ++i) antes();
    if (PQenterPipelineMode(c_) != 1) throw DbError(QString::fromUtf8(PQerrorMessage(c_)).trimmed(), "08006");
    std::vector<Valores> valores;
    valores.reserve(cmds.size());
    bool enviado = true;
    for (size_t i = 0; i < cmds.size() && enviado; ++i) {
        valores.emplace_back(cmds[i].params);
        enviado = PQsendQueryPrepared(c_, nomes[i].c_str(), int(cmds[i].params.size()), valores.back().ptrs.data(),
                                      nullptr, nullptr, 0) == 1;
    }
    enviado = enviado && PQpipelineSync(c_) == 1;
    std::vector<Result> out;
    std::optional<DbError> erro;
    if (!enviado) erro = DbError(QString::fromUtf8(PQerrorMessage(c_)).trimmed(), "08006");
    // every query's results end with a null; the sync point ends the batch
    const auto limite = limiteResposta();
    while (enviado) {
        esperar(limite);
        PGresult* r = PQgetResult(c_);
        if (!r) {
            if (PQstatus(c_) == CONNECTION_BAD) {
                erro = DbError(QString::fromUtf8(PQerrorMessage(c_)).trimmed(), "08006");
                break;
            }
            continue;
        }
        const auto st = PQresultStatus(r);
        if (st == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        if (st == PGRES_PIPELINE_ABORTED) {
            PQclear(r);
            continue;
        }
        try {
            out.push_back(check(r));
        } catch (const DbError& e) {
            if (!erro) erro = e;
        }
    }
    PQexitPipelineMode(c_);
    if (erro) throw *erro;
    if (out.size() != cmds.size()) throw DbError("Resposta incompleta do servidor", "08006");
    // the batch commits at its sync point: one commit, whichever statement wrote
    if (ganchosConexao.gravou)
        for (const Result& r : out)
            if (escreveu(r.get())) {
                depois(r);
                break;
            }
    return out;
}

Result Connection::execPreparado(const std::string& sql, const std::vector<const char*>& values, int n)
{
    antes();
    for (int tentativa = 0;; ++tentativa) {
        preparar(sql, n);
        auto it = preparados_.find(sql);
        try {
            const char* nome = it->second.c_str();
            Result r = check(respostaMs_ ? resposta(PQsendQueryPrepared(c_, nome, n, values.data(), nullptr, nullptr, 0) == 1)
                                         : PQexecPrepared(c_, nome, n, values.data(), nullptr, nullptr, 0));
            depois(r);
            return r;
        } catch (const DbError& e) {
            // a table changed under a prepared statement: prepare it again once
            if (e.tipo() != TipoErroDb::PlanoVelho || tentativa > 0 || PQtransactionStatus(c_) == PQTRANS_INERROR) throw;
            const std::string nome = it->second;
            preparados_.erase(it);
            const std::string dealloc = "DEALLOCATE " + nome;
            PQclear(respostaMs_ ? resposta(PQsendQuery(c_, dealloc.c_str()) == 1) : PQexec(c_, dealloc.c_str()));
        }
    }
}

Transaction::Transaction(Connection& c) : c_(c)
{
    if (c_.raw()) {
        const PGTransactionStatusType st = PQtransactionStatus(c_.raw());
        if (st == PQTRANS_INTRANS || st == PQTRANS_INERROR)
            throw ErroProgramacao("Transação aberta dentro de outra na mesma conexão");
    }
    c_.exec("BEGIN");
}

Transaction::~Transaction() { rollback(); }

void Transaction::rollback()
{
    if (done_) return;
    done_ = true;
    try {
        c_.exec("ROLLBACK");
    } catch (const std::exception& e) {
        // the server drops the transaction anyway when the connection is gone
        qCWarning(lcDb, "ROLLBACK: %s", qUtf8Printable(DescreverErro(e)));
    } catch (...) {
        // a destructor may run while another exception unwinds: nothing escapes
        qCWarning(lcDb, "ROLLBACK: falha desconhecida");
    }
}

void Transaction::commit()
{
    c_.exec("COMMIT");
    done_ = true;
}
