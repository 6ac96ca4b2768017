#pragma once
// A typed database value. Nulo stands for SQL NULL and for the "unassigned"
// element the query helpers leave for types without a typed default: it
// reads as 0 and as empty text, like the callers expect.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>
#include <variant>

#include "util/Decimal.h"

using Oid = unsigned int;

class Value {
public:
    enum class Tipo { Nulo, Inteiro, Texto, Booleano, Real, Numerico, Data, Hora, DataHora };

    Value() = default;
    Value(int v) : tipo_(Tipo::Inteiro), d_(int64_t(v)) {}
    Value(int64_t v) : tipo_(Tipo::Inteiro), d_(v) {}
    Value(double v) : tipo_(Tipo::Real), d_(v) {}
    Value(bool v) : tipo_(Tipo::Booleano), d_(v) {}
    Value(const QString& v) : tipo_(Tipo::Texto), d_(v) {}
    Value(const char* v) : tipo_(Tipo::Texto), d_(QString::fromUtf8(v)) {}
    Value(Decimal v) : tipo_(Tipo::Numerico), d_(v) {}
    Value(const QDate& v) : tipo_(Tipo::Data), d_(QDateTime(v, QTime(0, 0))) {}
    Value(const QTime& v) : tipo_(Tipo::Hora), d_(QDateTime(QDate(1899, 12, 30), v)) {}
    Value(const QDateTime& v) : tipo_(Tipo::DataHora), d_(v) {}
    static Value nulo() { return Value(); }

    // Builds a value from libpq's text form of a column of type `oid`. A
    // numeric that does not fit in Decimal (beyond its range, NaN, infinity)
    // throws DbError "22003" naming `coluna` and the value as the server sent it.
    static Value fromPg(const char* text, int len, bool isNull, Oid oid, const char* coluna = "");
    // The typed default the query helpers give a NULL of column type `oid`.
    static Value padraoPara(Oid oid);

    Tipo tipo() const { return tipo_; }
    bool isNull() const { return tipo_ == Tipo::Nulo; }

    int toInt() const;
    int64_t toInt64() const;
    double toDouble() const;
    Decimal toDecimal() const;
    bool toBool() const;
    QString toString() const;
    QDate toDate() const;
    QTime toTime() const;
    QDateTime toDateTime() const;

    // Text form sent to the server as a parameter; nullopt for NULL.
    std::optional<QByteArray> toPgParam() const;

    bool operator==(const Value& o) const;

private:
    Tipo tipo_ = Tipo::Nulo;
    std::variant<std::monostate, int64_t, double, bool, QString, Decimal, QDateTime> d_;
};
