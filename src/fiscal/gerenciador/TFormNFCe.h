#pragma once
// The electronic document manager: the closed sales of the terminal with
// their fiscal state, listed by period, situation, kind and processing, and
// what the operator does with them: send or resend the document, reprint
// it, ask the authority for its status, cancel it, export the XML files and
// correct a sale's tax data (TFormAdmCupom) before a resend.
//
//     TFormNFCe f(venda, ctx, dm, emissao, sat);
//     f.FormShow();                    // both dates today, list opened
//     operatorPort().executar(f);
//     f.FormClose();                   // the sale screen back to "LIVRE"
#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/Contexto.h"
#include "core/PortaVenda.h"
#include "core/TDM.h"
#include "db/Connection.h"
#include "fiscal/emissao/EmissaoNFCe.h"
#include "util/OperatorPort.h"

// The SAT steps of the terminal, handed in by the sale screen on a SAT
// terminal (empty on an NFC-e one).
struct AcoesSAT {
    std::function<void(int cupom)> carregar;              // MeuCarregarSAT
    std::function<void(int cupom, bool imprime)> imprimir; // MeuImprimirSAT
    std::function<void()> imprimirExtrato;                // the extract of the coupon loaded
    std::function<bool(int cupom)> cancelar;              // the last sale cancelled at the device
};

// Colour of a listed row, by its fiscal situation.
enum class CorDocumento { Padrao, Oliva, Roxo, Vermelho, Verde, Laranja };

class TFormNFCe : public FormModal {
public:
    struct Coluna {
        QString titulo;
        QString campo;
    };
    // The grid's columns, in order ("ativo" is the mark).
    static const std::vector<Coluna>& colunas();
    static const QString kTitulo;       // "DOCUMENTOS ELETRÔNICOS"
    static const QString kJustificativaCancelamento;
    // Operation codes with a fixed meaning here.
    static constexpr int kOpnfEnviavelProcessado = 215;

    TFormNFCe(PortaVenda& venda, Contexto& ctx, TDM& dm, EmissaoNFCe& nfce, AcoesSAT sat = {});
    ~TFormNFCe() override;
    TFormNFCe(const TFormNFCe&) = delete;
    TFormNFCe& operator=(const TFormNFCe&) = delete;
    QString nomeForm() const override { return QStringLiteral("TFormNFCe"); }

    // --- filter (read by Selecionar only)
    QDate DTPDe, DTPAte;
    bool CBQQData = false;
    bool CBNaoEnviado = true, CBRejeitado = true, CBAutorizado = false, CBDenegado = false, CBCancelado = false,
         cbContingencia = true;
    bool cbNFCe = true, cbOutrosDocs = false;
    bool cbProcessados = true, cbNaoprocessados = true;

    // --- options of the actions
    bool cbImprimir = true;
    bool cbGerarXML = false;
    bool cbExibirXML = false;   // read by the issuing while the manager is open

    // --- the action button, following the current row
    QString bbAcaoCaption = QStringLiteral("&Enviar");
    bool bbAcaoVisivel = true;

    // --- the list
    int linhas() const { return lista_.rows(); }
    Value campo(int linha, const QString& nome) const;
    bool ativo(int linha) const { return linha >= 0 && linha < int(marcas_.size()) && marcas_[size_t(linha)]; }
    int marcados() const;
    int Linha = 0;                // current row
    int Geracao = 0;              // raised each time the list is read again
    void setLinha(int linha);     // the grid moved: the action button follows
    CorDocumento cor(int linha) const;
    static CorDocumento corDaSituacao(const QString& situacao);
    // Caption the action button takes for a situation; empty when the
    // button hides (DENEGADO).
    static QString legendaDaSituacao(const QString& situacao);

    // The list statement for the boxes as they are, values bound.
    struct Consulta {
        QString sql;
        std::vector<Value> parametros;
    };
    Consulta sqlLista() const;

    void FormShow();
    void FormClose();
    // Selecionar: the list again with the boxes as they are now (marks go).
    void bbSelecionarClick();
    // A double click toggles the row's mark; a title click inverts them all.
    void alternarMarca(int linha);
    void inverterMarcas();

    void bbAcaoClick();
    void bbProtocolarClick();
    void bbCancelarClick();
    void bbExportarClick();
    void bbEditarClick();

    // Runs a button's action the way the sale screen runs a key: a silent
    // abort ends it, any other failure is shown.
    void comando(const std::function<void()>& acao) { venda.comando(acao); }

    // Folder of the exported files ("Exportar" beside the program).
    QString pastaExportar() const;

    // Called after every change the view must draw.
    std::function<void()> observer;

private:
    void selecionar();
    void avisar();
    bool processado(int linha) const;
    // The row has a stored document and was not exported yet; else the
    // message, and false.
    bool documentoAlteravel(int linha);
    int cupcod(int linha) const { return campo(linha, "cupcod").toInt(); }
    std::vector<int> linhasMarcadas() const;
    void agirNaLinha(int linha);
    void cancelarNaoFiscal(int linha);
    void cancelarNFCe(int linha);
    void registrarConsulta(int cupom, const QString& situacao, bool cancelamento);
    // Nothing listed is marked: the message, and true.
    bool nenhumMarcado();

    PortaVenda& venda;
    Contexto& ctx;
    TDM& DM;
    EmissaoNFCe& nfce;
    AcoesSAT sat;

    std::optional<EstadoVenda> estadoAoAbrir_;
    Result lista_;
    std::vector<char> marcas_;
};
