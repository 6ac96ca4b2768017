#pragma once
// A small row holder over one table: opened with its SELECT, edited in
// memory, and written by post() as one statement committed at once. A write
// the server refuses puts the row back as it was and throws, so neither the
// screen nor the caller believes something was saved that was not.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "db/Query.h"

class Dataset;

// Writes the pending rows of several datasets in one transaction and one
// round trip; when the server refuses any, none is written and every row
// goes back to what it was.
void PostJunto(std::initializer_list<Dataset*> datasets);

class Dataset {
public:
    enum class Estado { Fechado, Navegando, Editando, Inserindo };

    // `chaves` are the columns that find the row again on update; an empty
    // list means a single-row table updated without a condition.
    Dataset(Connection& c, QString tabela, QStringList chaves, QString selectSql);

    void open(const Parametro& p = {});
    void close();
    void refresh();
    bool active() const { return estado_ != Estado::Fechado; }
    Estado estado() const { return estado_; }
    const QString& sql() const { return sql_; }
    void setSql(const QString& sql) { sql_ = sql; }

    int recordCount() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    int recNo() const { return pos_; }
    bool eof() const { return pos_ >= int(rows_.size()); }
    void first() { pos_ = 0; }
    void last() { pos_ = rows_.empty() ? 0 : int(rows_.size()) - 1; }
    void next() { if (pos_ < int(rows_.size())) ++pos_; }

    // Field of the current row; an unknown name throws DbError.
    Value field(const QString& nome) const;
    bool hasField(const QString& nome) const { return colIdx_.contains(nome); }
    void setField(const QString& nome, const Value& v);
    // Every row's value of one column (the row being inserted included).
    std::vector<Value> coluna(const QString& nome) const;

    void edit();
    void append();
    void post();
    void cancel();

    // The statement post() would send (nothing when there is no change),
    // and taking back the server's answer; for writing several datasets in
    // one transaction (PostJunto).
    std::optional<Comando> prepararPost();
    void concluirPost(const Result& r);

    // Row defaults of a new record (sequence keys and the like).
    std::function<void(Dataset&)> onNewRecord;

    Connection& connection() { return c_; }

private:
    using Row = std::vector<Value>;
    void carregar(const Result& r);
    void carregarColunas(const Result& r);
    int idx(const QString& nome) const;

    Connection& c_;
    QString tabela_;
    QStringList chaves_;
    QString sql_;
    Parametro params_;
    QStringList cols_;
    QHash<QString, int> colIdx_;
    std::vector<Row> rows_;
    Row antes_;
    std::vector<bool> mudou_;
    int pos_ = 0;
    Estado estado_ = Estado::Fechado;
    std::map<std::vector<bool>, std::string> sqlPost_;
};
