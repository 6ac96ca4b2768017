#pragma once
// The master-data download from the store's concentrator: company, products,
// tax rules, customers, users and quantity discounts changed since the last
// download, written into the local tables by upsert.
//
//     AtualizacaoConcentrador at(porta, ctx, dm);
//     int produtos = at.BuscaAtualizacao();
//
// The stamp is the concentrator's own clock at the start of the run and is
// stored only when every table came down, so a failed or partial run is
// finished by the next one and no row is ever passed over.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "core/Contexto.h"
#include "core/PortaVenda.h"
#include "core/TDM.h"

// A download of this many products asks for the product search's summary to
// be redone.
inline constexpr int kProdutosParaResumo = 1000;

class AtualizacaoConcentrador {
public:
    AtualizacaoConcentrador(PortaVenda& porta, Contexto& ctx, TDM& dm) : porta_(porta), ctx_(ctx), DM(dm) {}

    // Connects to the "Concentrador" section (a failure there is thrown) and
    // downloads. Any later failure is shown to the operator and ends the run.
    // Gives the number of product rows written (the caller refreshes the
    // product search after a large download); 0 when already running.
    int BuscaAtualizacao();

    // Rows per local batch (one round trip, one local transaction).
    static constexpr int kLote = 2000;
    // Rows refused by the local tables in the last run ("pro 10/1: ...").
    const QStringList& recusadas() const { return recusadas_; }

private:
    struct Tabela;
    int baixar(const Tabela& t, const QDateTime& desde);
    void gravarLote(const Tabela& t, const std::vector<std::vector<Comando>>& linhas,
                    const std::vector<QString>& chaves);

    PortaVenda& porta_;
    Contexto& ctx_;
    TDM& DM;
    bool executando_ = false;
    QStringList recusadas_;
};
