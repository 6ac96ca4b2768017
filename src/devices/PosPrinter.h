#pragma once
// The receipt printer. Slips are built as lines of text with tags in the
// buffer ("</ae>", "</linha_simples>", "</linha_dupla>", "</corte_total>",
// "</ce>", "</zera>", "</lf>", QR tags...) and printed as ESC/POS on the
// port: "RAW:" followed by a CUPS queue name, a device file, host:9100 or a
// plain file. When the port cannot be opened the configuration falls back
// to a file in the system temp folder.
//
// Tags (case-insensitive; anything else between "<" and ">" prints as is):
//   </zera>                     reset bold, sizes, underline, inverse and alignment
//   </ae> </ce> </ad>           align left / centre / right from the next line on
//   <ce>..</ce> <ad>..</ad>     a centred / right-aligned block, then left again
//   </linha_simples>            a line of "-" across the paper
//   </linha_dupla>              a line of "=" across the paper
//   </corte_total> </corte_parcial> </corte>
//                               feed LinhasEntreCupons lines, then cut (full,
//                               partial, or TipoCorte); only a feed when
//                               CortaPapel is off
//   </pular_linhas>             feed LinhasEntreCupons lines
//   </lf>                       line feed
//   </abre_gaveta>              drawer pulse (drawer 1)
//   </fn>                       normal font (sizes, bold, underline, inverse off)
//   <n>..</n>  bold             <e>..</e>  expanded (double width)
//   <a>..</a>  double height    <c>..</c>  condensed (font B)
//   <s>..</s>  underline        <in>..</in> inverse
//   <i>..</i>  italic: no ESC/POS command, the text prints upright
//   <qrcode>data</qrcode>       QR code (GS ( k) with the QR settings below
//   <qrcode_tipo>n</qrcode_tipo>, <qrcode_largura>n</qrcode_largura>,
//   <qrcode_error>n</qrcode_error>   QR settings for the rest of the job
//   </logo> </beep>             accepted and ignored
// Each buffer line ends with a line feed unless it only held commands.
//
// Modelo is the ordinal of the model list the settings store ("0 =ppTexto",
// "1 =ppEscPosEpson", ... "12=ppExterno"): 0 prints plain UTF-8 text (tags
// stripped, cuts become blank lines, a QR code prints its data as text);
// every other model gets the Epson ESC/POS command set, with the text in
// code page PC860 (Portuguese).
//
// Port (after an optional "RAW:" prefix):
//   host:port          TCP, e.g. "192.168.0.50:9100"; one connection per job
//   /dev/...           a character device (USB/serial printer), raw mode
//   other path         a file (with a "/"), appended to
//   bare name          a CUPS queue, printed with "lp -d NAME -o raw"
#include <QByteArray>
#include <QString>
#include <optional>
#include <QStringList>
#include <memory>
#include <stdexcept>

#include "util/Erro.h"

class PrinterErro : public Erro {
public:
    using Erro::Erro;
};

// What the printer said to the ESC/POS real-time status requests (DLE EOT 1
// and 4), when its port can answer (a network printer).
struct StatusImpressora {
    bool respondeu = false;   // false: reachable, but no status came back (a file, a queue, a mute port)
    bool offline = false;
    bool semPapel = false;
    bool poucoPapel = false;
};

class PosPrinter {
public:
    PosPrinter();
    ~PosPrinter();

    enum TTipoCorte { ctTotal, ctParcial };

    // settings
    QString Porta;                 // "RAW:..." or a path
    int Modelo = 1;                // 0 text, 1 ESC/POS Epson, ... (ordinal of the model list)
    bool CortaPapel = true;
    bool TraduzirTags = true;
    TTipoCorte TipoCorte = ctTotal; // the cut of "</corte>"
    int LinhasEntreCupons = 5;
    // Printed at the top of every job and of every copy cut inside it (the
    // training mark); empty: nothing.
    QString Marca;
    int ColunasFonteNormal = 48;
    int ColunasFonteCondensada = 64;
    int ColunasFonteExpandida = 24;
    int QRTipo = 2, QRLarguraModulo = 4, QRErrorLevel = 0;
    int TimeoutMs = 3000;          // TCP connect/write, lp and lpstat runs

    QStringList Buffer;

    bool Ativo() const;
    // Opens the port; throws PrinterErro when it cannot.
    void Ativar();
    void Desativar();
    // Status query of the configured port with its own time-out (the
    // diagnostics page): connects, opens the device or asks the queue, as a
    // print would, and sends nothing. Throws PrinterErro with the reason.
    void Verificar(int timeoutMs) const;
    // The same, then the status asked where the port answers (TCP).
    StatusImpressora ConsultarStatus(int timeoutMs) const;
    // Translates the buffer and sends it `copias` times, each copy as one
    // job; clears the buffer. Activates the printer first when needed.
    void Imprimir(int copias = 1);
    // Sends the pulse that opens the cash drawer (gaveta 1 or 2). Nothing
    // in text mode.
    void AbrirGaveta(int gaveta = 1);

    // The ESC/POS bytes of a list of tagged lines (also used by tests):
    // ESC @, the code page, then the lines. Plain text for model 0.
    QByteArray Traduzir(const QStringList& linhas) const;

    // The file used when the real port fails ("ecf.txt" in the temp folder).
    static QString ArquivoContingencia();
    // A network printer's "host:port" (or "[v6]:port"); nullopt when the
    // text is not of that form. The port is as written: valido() checks it.
    struct EnderecoRede {
        QString host;
        int porta = 0;
        bool valido() const { return porta >= 1 && porta <= 65535; }
    };
    static std::optional<EnderecoRede> LerEnderecoRede(const QString& texto);
    // The lines with the mark on top and after every cut that has more to print.
    static QStringList ComMarca(const QStringList& linhas, const QString& marca);

    // The drawer pulse: ESC p m t1 t2 (pin 2 for drawer 1, pin 5 for 2).
    static QByteArray PulsoGaveta(int gaveta = 1);

    // The output sink (file, device, TCP, CUPS); defined in PosPrinter.cpp.
    struct Saida;

private:
    std::unique_ptr<Saida> saida_;
    QString portaAtiva_;
};
