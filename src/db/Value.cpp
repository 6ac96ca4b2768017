#include "db/Value.h"

#include <cstdlib>
#include <stdexcept>

#include "db/Connection.h"

namespace {
enum : Oid {
    BOOLOID = 16, BYTEAOID = 17, CHAROID = 18, NAMEOID = 19, INT8OID = 20, INT2OID = 21,
    INT4OID = 23, TEXTOID = 25, OIDOID = 26, FLOAT4OID = 700, FLOAT8OID = 701,
    BPCHAROID = 1042, VARCHAROID = 1043, DATEOID = 1082, TIMEOID = 1083,
    TIMESTAMPOID = 1114, TIMESTAMPTZOID = 1184, NUMERICOID = 1700,
};
const QDate kDataVazia(1500, 1, 1);

DbError numericoQueNaoCabe(std::string_view texto, const char* coluna)
{
    return DbError(QString("O valor numérico %2 da coluna \"%1\" não cabe em quatro casas decimais até "
                           "±922.337.203.685.477,5807")
                       .arg(QString::fromUtf8(coluna), QString::fromUtf8(texto.data(), qsizetype(texto.size()))),
                   "22003");
}

Decimal numerico(std::string_view texto, const char* coluna)
{
    try {
        if (auto d = Decimal::parse(texto)) return *d;
    } catch (const std::overflow_error&) {
        throw numericoQueNaoCabe(texto, coluna);
    }
    throw numericoQueNaoCabe(texto, coluna);  // NaN, Infinity
}
}

Value Value::padraoPara(Oid oid)
{
    switch (oid) {
    case TEXTOID: case VARCHAROID: case NAMEOID: case CHAROID:
        return Value(QString());
    case INT2OID: case INT4OID: case INT8OID: case OIDOID: case FLOAT4OID: case FLOAT8OID: case BYTEAOID:
        return Value(0);
    case BOOLOID:
        return Value(false);
    case DATEOID:
        return Value(kDataVazia);
    case TIMEOID:
        return Value(QTime(0, 0));
    default:
        // numeric, timestamp, fixed character and the rest stay unassigned
        return Value();
    }
}

Value Value::fromPg(const char* text, int len, bool isNull, Oid oid, const char* coluna)
{
    if (isNull) return Value();
    switch (oid) {
    case BOOLOID:
        return Value(text[0] == 't');
    case INT2OID: case INT4OID: case INT8OID: case OIDOID:
        return Value(int64_t(std::strtoll(text, nullptr, 10)));
    case FLOAT4OID: case FLOAT8OID:
        return Value(std::strtod(text, nullptr));
    case NUMERICOID:
        return Value(numerico(std::string_view(text, size_t(len)), coluna));
    case BPCHAROID: {
        // fixed-width text comes back padded; callers compare it trimmed
        int n = len;
        while (n > 0 && text[n - 1] == ' ') --n;
        return Value(QString::fromUtf8(text, n));
    }
    case DATEOID:
        return Value(QDate::fromString(QString::fromLatin1(text, len), Qt::ISODate));
    case TIMEOID:
        return Value(QTime::fromString(QString::fromLatin1(text, len), Qt::ISODateWithMs));
    case TIMESTAMPOID: case TIMESTAMPTZOID: {
        QString s = QString::fromLatin1(text, len);
        s.replace(' ', 'T');
        QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!dt.isValid()) dt = QDateTime::fromString(s, Qt::ISODate);
        return Value(dt);
    }
    default:
        return Value(QString::fromUtf8(text, len));
    }
}

int Value::toInt() const { return int(toInt64()); }

int64_t Value::toInt64() const
{
    switch (tipo_) {
    case Tipo::Inteiro: return std::get<int64_t>(d_);
    case Tipo::Real: return int64_t(std::get<double>(d_));
    case Tipo::Booleano: return std::get<bool>(d_) ? 1 : 0;
    case Tipo::Numerico: return std::get<Decimal>(d_).round(0).trunc();
    case Tipo::Texto: {
        bool ok = false;
        auto v = std::get<QString>(d_).trimmed().toLongLong(&ok);
        return ok ? v : 0;
    }
    default: return 0;
    }
}

double Value::toDouble() const
{
    switch (tipo_) {
    case Tipo::Real: return std::get<double>(d_);
    case Tipo::Numerico: return std::get<Decimal>(d_).toDouble();
    case Tipo::Texto: return std::get<QString>(d_).toDouble();
    default: return double(toInt64());
    }
}

Decimal Value::toDecimal() const
{
    switch (tipo_) {
    case Tipo::Numerico: return std::get<Decimal>(d_);
    case Tipo::Inteiro: return Decimal(std::get<int64_t>(d_));
    case Tipo::Real: return Decimal::fromDouble(std::get<double>(d_));
    case Tipo::Texto: {
        auto d = Decimal::parse(std::get<QString>(d_).toStdString());
        return d ? *d : Decimal();
    }
    default: return Decimal();
    }
}

bool Value::toBool() const
{
    if (tipo_ == Tipo::Booleano) return std::get<bool>(d_);
    if (tipo_ == Tipo::Texto) {
        auto s = std::get<QString>(d_);
        return s == "S" || s == "t" || s == "true";
    }
    return toInt64() != 0;
}

QString Value::toString() const
{
    switch (tipo_) {
    case Tipo::Texto: return std::get<QString>(d_);
    case Tipo::Inteiro: return QString::number(std::get<int64_t>(d_));
    case Tipo::Real: return QString::number(std::get<double>(d_), 'g', 15);
    case Tipo::Booleano: return std::get<bool>(d_) ? "True" : "False";
    case Tipo::Numerico: return QString::fromStdString(std::get<Decimal>(d_).toString());
    case Tipo::Data: return std::get<QDateTime>(d_).date().toString("dd/MM/yyyy");
    case Tipo::Hora: return std::get<QDateTime>(d_).time().toString("HH:mm:ss");
    case Tipo::DataHora: return std::get<QDateTime>(d_).toString("dd/MM/yyyy HH:mm:ss");
    default: return QString();
    }
}

QDate Value::toDate() const { return toDateTime().date(); }
QTime Value::toTime() const { return toDateTime().time(); }

QDateTime Value::toDateTime() const
{
    if (tipo_ == Tipo::Data || tipo_ == Tipo::Hora || tipo_ == Tipo::DataHora) return std::get<QDateTime>(d_);
    return QDateTime();
}

std::optional<QByteArray> Value::toPgParam() const
{
    switch (tipo_) {
    case Tipo::Nulo: return std::nullopt;
    case Tipo::Texto: return std::get<QString>(d_).toUtf8();
    case Tipo::Inteiro: return QByteArray::number(qlonglong(std::get<int64_t>(d_)));
    case Tipo::Real: return QByteArray::number(std::get<double>(d_), 'g', 17);
    case Tipo::Booleano: return QByteArray(std::get<bool>(d_) ? "true" : "false");
    case Tipo::Numerico: return QByteArray::fromStdString(std::get<Decimal>(d_).toString());
    case Tipo::Data: return std::get<QDateTime>(d_).date().toString(Qt::ISODate).toLatin1();
    case Tipo::Hora: return std::get<QDateTime>(d_).time().toString("HH:mm:ss.zzz").toLatin1();
    case Tipo::DataHora: return std::get<QDateTime>(d_).toString("yyyy-MM-dd HH:mm:ss.zzz").toLatin1();
    }
    return std::nullopt;
}

bool Value::operator==(const Value& o) const
{
    if (tipo_ != o.tipo_) return false;
    return d_ == o.d_;
}
