#include "db/Dataset.h"

Dataset::Dataset(Connection& c, QString tabela, QStringList chaves, QString selectSql)
    : c_(c), tabela_(std::move(tabela)), chaves_(std::move(chaves)), sql_(std::move(selectSql))
{
}

void Dataset::carregarColunas(const Result& r)
{
    sqlPost_.clear();
    cols_.clear();
    colIdx_.clear();
    for (int i = 0; i < r.cols(); ++i) {
        cols_ << r.colName(i);
        colIdx_.insert(r.colName(i), i);
    }
}

void Dataset::carregar(const Result& r)
{
    carregarColunas(r);
    rows_.clear();
    rows_.reserve(size_t(r.rows()));
    for (int row = 0; row < r.rows(); ++row) {
        Row vals;
        vals.reserve(size_t(r.cols()));
        for (int i = 0; i < r.cols(); ++i) vals.push_back(r.value(row, i));
        rows_.push_back(std::move(vals));
    }
    pos_ = 0;
}

void Dataset::open(const Parametro& p)
{
    params_ = p;
    carregar(sql_OpenQuery(c_, sql_, p));
    estado_ = Estado::Navegando;
}

void Dataset::refresh()
{
    int pos = pos_;
    carregar(sql_OpenQuery(c_, sql_, params_));
    estado_ = Estado::Navegando;
    pos_ = std::min(pos, std::max(0, int(rows_.size()) - 1));
}

void Dataset::close()
{
    rows_.clear();
    estado_ = Estado::Fechado;
    pos_ = 0;
}

int Dataset::idx(const QString& nome) const
{
    auto it = colIdx_.constFind(nome);
    if (it == colIdx_.constEnd())
        throw DbError(QString("%1: campo '%2' não encontrado").arg(tabela_, nome), "42703");
    return *it;
}

Value Dataset::field(const QString& nome) const
{
    // a dataset never opened knows no columns yet: it reads as empty
    if (estado_ == Estado::Fechado) return Value();
    int i = idx(nome);
    if (pos_ >= int(rows_.size())) return Value();
    return rows_[size_t(pos_)][size_t(i)];
}

std::vector<Value> Dataset::coluna(const QString& nome) const
{
    const int i = idx(nome);
    std::vector<Value> out;
    out.reserve(rows_.size());
    for (const Row& r : rows_) out.push_back(r[size_t(i)]);
    return out;
}

void Dataset::setField(const QString& nome, const Value& v)
{
    if (estado_ != Estado::Editando && estado_ != Estado::Inserindo)
        throw DbError(QString("%1: registro não está em edição").arg(tabela_));
    int i = idx(nome);
    rows_[size_t(pos_)][size_t(i)] = v;
    mudou_[size_t(i)] = true;
}

void Dataset::edit()
{
    if (estado_ == Estado::Editando || estado_ == Estado::Inserindo) return;
    if (estado_ == Estado::Fechado || rows_.empty() || eof())
        throw DbError(QString("%1: nenhum registro para editar").arg(tabela_));
    antes_ = rows_[size_t(pos_)];
    mudou_.assign(cols_.size(), false);
    estado_ = Estado::Editando;
}

void Dataset::append()
{
    if (estado_ == Estado::Fechado) throw DbError(QString("%1: tabela não está aberta").arg(tabela_));
    if (estado_ == Estado::Editando || estado_ == Estado::Inserindo) post();
    rows_.push_back(Row(size_t(cols_.size())));
    pos_ = int(rows_.size()) - 1;
    mudou_.assign(cols_.size(), false);
    estado_ = Estado::Inserindo;
    if (onNewRecord) {
        try {
            onNewRecord(*this);
        } catch (...) {
            cancel();
            throw;
        }
    }
}

void Dataset::cancel()
{
    if (estado_ == Estado::Inserindo) {
        rows_.erase(rows_.begin() + pos_);
        pos_ = std::max(0, pos_ - 1);
    } else if (estado_ == Estado::Editando) {
        rows_[size_t(pos_)] = antes_;
    } else {
        return;
    }
    estado_ = Estado::Navegando;
}

std::optional<Comando> Dataset::prepararPost()
{
    if (estado_ != Estado::Editando && estado_ != Estado::Inserindo) return std::nullopt;
    const Row& row = rows_[size_t(pos_)];
    const bool inserindo = estado_ == Estado::Inserindo;
    Comando cmd;
    // the statement depends only on which columns changed: build it once
    std::vector<bool> chave = mudou_;
    chave.push_back(inserindo);
    for (int i = 0; i < cols_.size(); ++i)
        if (mudou_[size_t(i)]) cmd.params.push_back(row[size_t(i)]);
    if (!inserindo && cmd.params.empty()) {
        estado_ = Estado::Navegando;
        return std::nullopt;
    }
    if (!inserindo)
        for (const QString& k : chaves_) cmd.params.push_back(antes_[size_t(idx(k))]);
    auto it = sqlPost_.find(chave);
    if (it != sqlPost_.end()) {
        cmd.sql = it->second;
        return cmd;
    }
    QString sql;
    int n = 0;
    if (inserindo) {
        QStringList nomes, marcas;
        for (int i = 0; i < cols_.size(); ++i) {
            if (!mudou_[size_t(i)]) continue;
            nomes << cols_[i];
            marcas << QString("$%1").arg(++n);
        }
        sql = nomes.isEmpty() ? QString("INSERT INTO %1 DEFAULT VALUES RETURNING *").arg(tabela_)
                              : QString("INSERT INTO %1 (%2) VALUES (%3) RETURNING *")
                                    .arg(tabela_, nomes.join(", "), marcas.join(", "));
    } else {
        QStringList sets, conds;
        for (int i = 0; i < cols_.size(); ++i)
            if (mudou_[size_t(i)]) sets << QString("%1 = $%2").arg(cols_[i]).arg(++n);
        for (const QString& k : chaves_) conds << QString("%1 = $%2").arg(k).arg(++n);
        sql = QString("UPDATE %1 SET %2%3 RETURNING *")
                  .arg(tabela_, sets.join(", "), conds.isEmpty() ? QString() : " WHERE " + conds.join(" AND "));
    }
    cmd.sql = sql.toStdString();
    sqlPost_.emplace(std::move(chave), cmd.sql);
    return cmd;
}

void Dataset::concluirPost(const Result& r)
{
    if (r.rows() == 0)
        throw DbError(QString("%1: o registro não foi gravado (não encontrado no banco de dados)").arg(tabela_));
    // take back what the server stored (defaults, casts, triggers)
    Row& row = rows_[size_t(pos_)];
    for (int i = 0; i < r.cols(); ++i) {
        auto it = colIdx_.constFind(r.colName(i));
        if (it != colIdx_.constEnd()) row[size_t(*it)] = r.value(0, i);
    }
    estado_ = Estado::Navegando;
}

void Dataset::post()
{
    auto cmd = prepararPost();
    if (!cmd) return;
    try {
        concluirPost(c_.execParams(cmd->sql, cmd->params));
    } catch (...) {
        cancel();
        throw;
    }
}

void PostJunto(std::initializer_list<Dataset*> datasets)
{
    std::vector<Comando> cmds;
    std::vector<Dataset*> quem;
    for (Dataset* d : datasets)
        if (auto cmd = d->prepararPost()) {
            cmds.push_back(std::move(*cmd));
            quem.push_back(d);
        }
    if (cmds.empty()) return;
    try {
        std::vector<Result> r = quem.front()->connection().pipeline(cmds);
        for (size_t i = 0; i < quem.size(); ++i) quem[i]->concluirPost(r[i]);
    } catch (...) {
        for (Dataset* d : quem) d->cancel();
        throw;
    }
}
