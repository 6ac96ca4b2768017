#pragma once
// PIX charges at the store's payment service provider (PSP), through the
// Central Bank's PIX API: OAuth 2.0 client credentials over TLS (with the
// PSP's client certificate when it asks for one), immediate charges ("cob")
// created, read and removed, the RFC 7807 problem of a refusal, and the BR
// Code of a charge's location with its QR image.
//
//     ComponentePIX pix;
//     pix.PSP.UrlToken = "https://psp.example/oauth/token"; pix.PSP.UrlApi = "https://psp.example/api/v2";
//     pix.PSP.ClientID = ...; pix.PSP.ClientSecret = ...; pix.PSP.ChavePIX = ...;
//     pix.CobSolicitada = {}; pix.CobSolicitada.valorOriginal = *Decimal::parse("10.00"); ...
//     if (pix.CriarCobrancaImediata()) ... pix.CobGerada.txId ... pix.CobGerada.pixCopiaECola ...
//     if (pix.ConsultarCobrancaImediata(txid)) ... pix.CobCompleta.status ...
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "util/Decimal.h"

// Status of a charge: 0 none, 1 ATIVA, 2 CONCLUIDA, 3 removed by the
// receiver, 4 removed by the PSP.
enum TACBrPIXStatusCobranca { stcNENHUM = 0, stcATIVA, stcCONCLUIDA, stcREMOVIDA_PELO_USUARIO_RECEBEDOR,
                              stcREMOVIDA_PELO_PSP };
enum TACBrPIXStatusDevolucao { stdNENHUM = 0, stdEM_PROCESSAMENTO, stdDEVOLVIDO, stdNAO_REALIZADO };

QString TextoStatusCobranca(TACBrPIXStatusCobranca s);   // "ATIVA", ...; "" for none
TACBrPIXStatusCobranca StatusCobrancaDeTexto(const QString& s);

struct PixCobSolicitada {
    int calendarioExpiracao = 0;      // seconds; 0 = not sent
    QString devedorNome, devedorCPF, devedorCNPJ;   // sent only when set
    Decimal valorOriginal;
    QString chave;
    void Clear() { *this = PixCobSolicitada(); }
};

struct PixRecebido {
    QString endToEndId, txid, horario;
    Decimal valor;
};

struct PixCobGerada {
    QString txId;
    int revisao = 0;
    QString location;                 // without scheme
    QString pixCopiaECola;
    TACBrPIXStatusCobranca status = stcNENHUM;
    Decimal valorOriginal;
};

struct PixCobCompleta : PixCobGerada {
    std::vector<PixRecebido> pix;
};

// RFC 7807 problem of a refused call (or of a call that did not reach the
// PSP: status 0 and the transport's error in `detail`).
struct PixProblema {
    QString type, title, detail, correlationId;
    int status = 0;
    QStringList violacoes;            // "propriedade: razao"
    QByteArray violacoesJSON;         // the violacoes array as the PSP sent it (compact), for AsJSON
    QString AsJSON() const;
    void Clear() { *this = PixProblema(); }
};

class ComponentePIX {
public:
    // --- settings (the configuration applies them)
    struct {
        QString UrlToken;             // OAuth 2.0 token endpoint
        QString UrlApi;               // base of the API, up to and including the version ("…/v2")
        QString ClientID, ClientSecret;
        QString Scopes = QStringLiteral("cob.write cob.read pix.write pix.read");
        QString ChavePIX;             // the receiver's key
        QString CNPJ;                 // the receiver's registration at the PSP
        QString CertificadoPFX;       // client certificate (PKCS#12) when the PSP requires mutual TLS; its
                                      // password in "<file>.senha" beside it
        QString CAFile;               // trusted CAs for the PSP's server (empty = the system's)
    } PSP;
    struct {
        QString Nome, CEP, Cidade, UF;
    } Recebedor;
    int Ambiente = 1;                 // 1 production, 2 test (the PSP's test URLs are in the settings too)
    int TimeOut = 30000;              // ms for each call
    QString ArqLOG;                   // requests and answers (secrets and tokens never written)
    int NivelLog = 4;                 // 0 = no log; from 3 on the bodies are written too
    // Why this provider must not be used (training without its own one);
    // while set, every call fails with it in Problema and nothing is sent.
    QString Indisponivel;

    // --- the charge endpoint
    PixCobSolicitada CobSolicitada;
    PixCobGerada CobGerada;
    PixCobCompleta CobCompleta;
    PixCobGerada CobRevisada;         // what RevisarCobrancaImediata sends (its status) and then gets back
    PixProblema Problema;

    // POST /cob (the PSP draws the txid); true on 201.
    bool CriarCobrancaImediata();
    // GET /cob/{txid}; true on 200 (CobCompleta filled).
    bool ConsultarCobrancaImediata(const QString& txid);
    // PATCH /cob/{txid} with CobRevisada's status; true on 200.
    bool RevisarCobrancaImediata(const QString& txid);
    // Asks the PSP for a new token now (the diagnostics page); false with
    // Problema saying why. The token itself is never shown.
    bool TestarToken();
    // Forgets the token (a new one is asked at the next call) and the last answers.
    void LimparPSP();

    // The BR Code of a dynamic charge: the location (without scheme), the
    // receiver's name and city; CRC16/CCITT-FALSE at the end.
    QString GerarQRCodeDinamico(const QString& location) const;

private:
    bool chamar(const char* metodo, const QString& url, const QByteArray& corpo, QByteArray& resposta, int& status);
    bool obterToken();
    void log(const QString& linha) const;
    QString token_;
    qint64 tokenExpiraEm_ = 0;        // ms since epoch
};

// CRC-16/CCITT-FALSE of a BR Code text (poly 0x1021, init 0xFFFF), as 4
// upper-case hex digits.
QString CrcBRCode(const QByteArray& texto);
// The QR modules of a text (its UTF-8 bytes, which for a BR Code are ASCII,
// in 8-bit mode without byte-order mark or ECI), with a quiet zone
// of `margem` modules: lado x lado, true = black. The view paints it one
// pixel per module, black on white.
struct MatrizQR {
    int lado = 0;
    std::vector<bool> modulos;        // row by row
    bool preto(int x, int y) const { return modulos[size_t(y * lado + x)]; }
};
MatrizQR MatrizQRCode(const QString& texto, int margem = 2);
