#pragma once
// The contains-text search on product descriptions over a 1,000,000-row list.
//
// The active products, in the list's order (prodes, procod, proembcod), are
// cut into blocks (pro_busca_bloco); each block has a Bloom filter of the 1-,
// 2- and 3-letter sequences of its lower-cased descriptions. A search asks
// only the blocks whose filter holds every sequence of the text: the first
// page of a word whose rows all sort late costs the blocks that hold it, not
// the walk of every row before them. The rows come from the list's covering
// index, in order, a page at a time.
//
//     IndiceBusca::reconstruir(conn);               // after a large download
//     auto p = IndiceBusca::buscar(conn, "ARROZ", 50);
//     if (p) ... p->linhas ... IndiceBusca::continuar(conn, *p, 50) ...
//
// The summary is read once per program and read again when the database
// says it was rebuilt or a block was marked "sujo".
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "db/Connection.h"

class IndiceBusca {
public:
    static constexpr int kLinhasPorBloco = 1024;
    static constexpr int kBits = 32768;    // per block, a power of 2
    static constexpr int kHashes = 3;
    // Below this many active products the list is walked plainly.
    static constexpr int kMinimoProdutos = 20000;

    // Where a search stopped, so that the next page goes on from there.
    struct Cursor {
        QString padrao;               // the "ilike" pattern
        std::vector<int> faixas;      // candidate block ranges: first block of each, then its end
        size_t faixa = 0;             // range to go on with
        std::vector<Value> ultima;    // key of the last row given (empty: none yet)
        int letras = 0;               // length of the text
        bool porTrigramas = false;    // gone on to the trigram index for the rest
        long construcao = 0;
    };
    struct Pagina {
        QStringList colunas;
        std::vector<std::vector<Value>> linhas;
        Cursor cursor;
        bool fim = false;             // no more rows
    };

    // The first `limite` rows of the list whose description contains `texto`
    // (any case); nullopt when the summary is not built.
    static std::optional<Pagina> buscar(Connection& c, const QString& texto, int limite);
    // The next rows after a page; nullopt when the summary changed meanwhile.
    static std::optional<Pagina> continuar(Connection& c, const Cursor& cursor, int limite);

    // Builds the summary from the product list (takes a share lock on pro).
    static void reconstruir(Connection& c);
    // The list is large and its summary missing, or mostly "sujo".
    static bool precisaReconstruir(Connection& c);

    // The Bloom positions of a lower-cased text's sequences: the text itself
    // when shorter than 3 letters, otherwise each of its 3-letter sequences.
    static std::vector<uint32_t> posicoesBusca(const QString& minusculo);
    // Forgets the summary held in memory (tests).
    static void esquecer();
};
