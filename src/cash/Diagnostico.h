#pragma once
// The diagnostics page of the management menu: one line for each thing the
// terminal depends on (certificate, CSC, authority, clock, printer, scale,
// card terminal, PIX provider, concentrator, back office, disk, database),
// green, amber or red, with what to do about it. Each peer gets a short
// time-out so a dead one does not hold the page. The report copied for
// support never carries a secret (CSC, passwords, tokens).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

#include "core/Contexto.h"
#include "core/TDM.h"

enum class EstadoDiagnostico { Verde, Amarelo, Vermelho };
// "OK", "ATENÇÃO", "FALHA"
QString TextoEstadoDiagnostico(EstadoDiagnostico e);

struct LinhaDiagnostico {
    QString item;
    EstadoDiagnostico estado = EstadoDiagnostico::Verde;
    QString texto;
    QString conselho;   // empty when there is nothing to do
};

class Diagnostico {
public:
    Diagnostico(Contexto& ctx, TDM& dm);

    // Each peer's time-out.
    int timeoutMs = 3000;
    std::function<QDate()> hoje = [] { return QDate::currentDate(); };
    // Free space below these (bytes) is amber / red.
    qint64 discoAmarelo = 2LL << 30, discoVermelho = 500LL << 20;

    // Every line, in the page's order.
    std::vector<LinhaDiagnostico> executar();

    LinhaDiagnostico certificado();
    LinhaDiagnostico csc();
    LinhaDiagnostico sefaz();
    LinhaDiagnostico relogio();
    LinhaDiagnostico impressora();
    LinhaDiagnostico balanca();
    LinhaDiagnostico tef();
    LinhaDiagnostico pix();
    LinhaDiagnostico concentrador();
    LinhaDiagnostico retaguarda();
    LinhaDiagnostico disco();
    LinhaDiagnostico banco();

    // The page as text, for the clipboard ("Copiar relatório").
    static QString relatorio(const std::vector<LinhaDiagnostico>& linhas, const QString& pdv, const QDateTime& quando);

private:
    LinhaDiagnostico remoto(const QString& item, const QString& secao, bool usado);
    Contexto& ctx;
    TDM& DM;
};
