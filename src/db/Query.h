#pragma once
// The one-line query helpers. Statements name their parameters ":0", ":1",
// ...; values bind by order of first appearance, not by name.
#include <initializer_list>
#include <string>
#include <vector>

#include "db/Connection.h"

// A single value or an array of values.
class Parametro {
public:
    Parametro() : array_(true) {}
    Parametro(const Value& v) : array_(false), values_{v} {}
    Parametro(const QString& v) : Parametro(Value(v)) {}
    Parametro(const char* v) : Parametro(Value(v)) {}
    Parametro(int v) : Parametro(Value(v)) {}
    Parametro(Decimal v) : Parametro(Value(v)) {}
    Parametro(std::initializer_list<Value> vs) : array_(true), values_(vs) {}
    Parametro(std::vector<Value> vs) : array_(true), values_(std::move(vs)) {}
    bool isArray() const { return array_; }
    const std::vector<Value>& values() const { return values_; }
private:
    bool array_;
    std::vector<Value> values_;
};

// A statement rewritten for libpq: ":name" markers become "$n".
struct SqlConvertido {
    std::string sql;
    int nParams = 0;
};
// Skips quoted text, quoted identifiers, comments, dollar quoting and "::" casts.
SqlConvertido ConverterParametros(const QString& sql);

// Binds a Parametro to a converted statement's parameters. Throws DbError
// when an array carries more elements than the statement has parameters.
std::vector<Value> VincularParametros(const SqlConvertido& s, const Parametro& p, const QString& sqlOriginal);

// What EncontraValor gives back: one value, or one per column.
class Variante {
public:
    Variante() = default;
    explicit Variante(std::vector<Value> v) : v_(std::move(v)) {}
    bool isArray() const { return v_.size() > 1; }
    int size() const { return int(v_.size()); }
    const Value& operator[](int i) const { return v_.at(size_t(i)); }
    // Scalar reads look at the first element (callers compare it with 0).
    int toInt() const { return v_.empty() ? 0 : v_[0].toInt(); }
    QString toString() const { return v_.empty() ? QString() : v_[0].toString(); }
    Decimal toDecimal() const { return v_.empty() ? Decimal() : v_[0].toDecimal(); }
    QDateTime toDateTime() const { return v_.empty() ? QDateTime() : v_[0].toDateTime(); }
    const std::vector<Value>& values() const { return v_; }
private:
    std::vector<Value> v_;
};

void ExecutaQuery(Connection& c, const QString& TextoSql, const Parametro& Parametro = {});
Variante EncontraValor(Connection& c, const QString& TextoSql, const Parametro& Parametro = {});
bool Encontrou(Connection& c, const QString& TextoSql, const Parametro& Parametro = {});

// Opens a statement; an error comes back as "Erro na abertura da tabela",
// the server's text and the statement.
Result sql_OpenQuery(Connection& c, const QString& TextoSql, const Parametro& Parametro = {});
