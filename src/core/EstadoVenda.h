#pragma once
// The state of the terminal's sale, as the `estado` row keeps it. The
// database holds the words; the code compares the enum.
#include <QString>
#include <optional>

enum class EstadoVenda {
    Livre,       // "LIVRE": no receipt open
    Venda,       // "VENDA": items being rung up
    Pagamento,   // "PAGAMENTO": the payment screen has the receipt
    Danfe,       // "DANFE": the fiscal document is being issued
    Gaveta,      // "GAVETA": the sale ended, waiting for the drawer to close
};

// The word the `estado` row stores.
inline QString textoEstado(EstadoVenda e)
{
    switch (e) {
    case EstadoVenda::Livre: return QStringLiteral("LIVRE");
    case EstadoVenda::Venda: return QStringLiteral("VENDA");
    case EstadoVenda::Pagamento: return QStringLiteral("PAGAMENTO");
    case EstadoVenda::Danfe: return QStringLiteral("DANFE");
    case EstadoVenda::Gaveta: return QStringLiteral("GAVETA");
    }
    return QString();
}

// The state a stored word names; nothing for an empty or unknown word.
inline std::optional<EstadoVenda> lerEstadoVenda(const QString& texto)
{
    for (EstadoVenda e : {EstadoVenda::Livre, EstadoVenda::Venda, EstadoVenda::Pagamento, EstadoVenda::Danfe,
                          EstadoVenda::Gaveta})
        if (texto == textoEstado(e)) return e;
    return std::nullopt;
}
