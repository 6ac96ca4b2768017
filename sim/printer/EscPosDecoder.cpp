// ESC/POS bytes back to lines of text with markers (see EscPosDecoder.h).
#include "printer/EscPosDecoder.h"

#include "devices/CodePage860.h"

namespace {

// Markers open in this order and close in reverse, which keeps them nested within a line.
enum Estilo { Negrito, Largo, Alto, Condensado, Sublinhado, Inverso, NumEstilos };
const char* const kAbre[NumEstilos] = {"[N]", "[E]", "[A]", "[C]", "[S]", "[I]"};
const char* const kFecha[NumEstilos] = {"[/N]", "[/E]", "[/A]", "[/C]", "[/S]", "[/I]"};

// Reads the bytes in one pass from i_. Each command handler advances i_ past its own bytes, and
// text bytes wait in bruto_ until a style change or a line end decodes them.
class Decodificador {
public:
    explicit Decodificador(const QByteArray& b) : b_(b) {}

    QStringList executar()
    {
        while (i_ < b_.size()) {
            const auto c = byte(i_);
            // LF and FF end the line. Tab is the one control below 0x20 kept as text.
            if (c == 0x1B) esc();
            else if (c == 0x1D) gs();
            else if (c == 0x10) dle();
            else if (c == 0x0A || c == 0x0C) { fimDeLinha(); ++i_; }
            else if (c < 0x20 && c != 0x09) ++i_;  // CR and other controls print nothing
            else { caractere(char(c)); ++i_; }
        }
        // Trailing text with no final line feed still becomes a line.
        if (temConteudo()) fimDeLinha();
        return linhas_;
    }

private:
    // Only a reference: the decoder must not outlive the bytes, which holds while it is used as a
    // temporary in DecodificarEscPos.
    const QByteArray& b_;
    qsizetype i_ = 0;
    QStringList linhas_;
    QString linha_;
    QByteArray bruto_;           // text bytes not yet decoded
    bool temTexto_ = false;      // the line has printed something
    int pagina_ = -1;            // -1: no ESC t yet (UTF-8)
    int alinhamento_ = 0, alinhamentoLinha_ = 0;
    bool estilo_[NumEstilos] = {};
    bool impresso_[NumEstilos] = {};  // the style of the last character on this line
    QByteArray qr_;

    // A read past the end gives 0, so a command cut short at the end reads its missing parameters
    // as zero.
    unsigned char byte(qsizetype k) const { return k < b_.size() ? static_cast<unsigned char>(b_[k]) : 0; }

    bool temConteudo() const { return temTexto_ || !bruto_.isEmpty(); }

    void descarregar()
    {
        if (bruto_.isEmpty()) return;
        // Every buffered byte is decoded with the page in force now.
        if (pagina_ < 0) linha_ += QString::fromUtf8(bruto_);
        else if (pagina_ == 3) linha_ += dePc860(bruto_);
        else linha_ += QString::fromLatin1(bruto_);
        bruto_.clear();
    }

    void iniciarLinha()
    {
        // Alignment is fixed at the line's first character, so an ESC a later on the same line
        // acts only from the next line on.
        if (!temTexto_) { alinhamentoLinha_ = alinhamento_; temTexto_ = true; }
    }

    void caractere(char c)
    {
        iniciarLinha();
        bool mudou = false;
        // Markers are written only when the wanted styles differ from those of the last character,
        // so a run of bold text gets a single [N]...[/N] pair.
        for (int e = 0; e < NumEstilos; ++e) mudou |= estilo_[e] != impresso_[e];
        if (mudou) {
            // Pending bytes are decoded first, so the markers land between the old text and the
            // new.
            descarregar();
            // Closes run from the last style back and opens run from the first. For example, bold
            // then wide switched on gives [N][E].
            for (int e = NumEstilos - 1; e >= 0; --e)
                if (impresso_[e] && !estilo_[e]) { linha_ += kFecha[e]; impresso_[e] = false; }
            for (int e = 0; e < NumEstilos; ++e)
                if (!impresso_[e] && estilo_[e]) { linha_ += kAbre[e]; impresso_[e] = true; }
        }
        bruto_ += c;
    }

    QString prefixo(int alinhamento) const
    {
        return alinhamento == 1 ? "[CE]" : alinhamento == 2 ? "[AD]" : "";
    }

    void fimDeLinha()
    {
        descarregar();
        for (int e = NumEstilos - 1; e >= 0; --e)
            if (impresso_[e]) { linha_ += kFecha[e]; impresso_[e] = false; }
        // Only a line that printed something gets the alignment prefix; a bare feed stays an empty
        // string.
        linhas_ << (temTexto_ && !linha_.isEmpty() ? prefixo(alinhamentoLinha_) + linha_ : linha_);
        linha_.clear();
        temTexto_ = false;
    }

    // a marker that takes a line of its own
    void marcador(const QString& m, bool alinhado = false)
    {
        if (temConteudo()) fimDeLinha();
        // With alinhado the current alignment is used, since the marker starts no text line of its
        // own.
        linhas_ << (alinhado ? prefixo(alinhamento_) + m : m);
    }

    void desconhecido(int n)
    {
        QString m = "[?";
        // Shows up to n bytes from the command start in hex; for example, ESC followed by 0x99
        // gives [?1B 99]. Bytes past the end are left out, but i_ still moves by n.
        for (int k = 0; k < n && i_ + k < b_.size(); ++k)
            m += (k ? " " : "") + QString("%1").arg(byte(i_ + k), 2, 16, QChar('0')).toUpper();
        marcador(m + "]");
        i_ += n;
    }

    // ESC @ clears styles and alignment; the code page is kept.
    void zerar()
    {
        for (bool& e : estilo_) e = false;
        alinhamento_ = 0;
    }

    void modoImpressao(int n)  // ESC !
    {
        // Each bit sets or clears one style. For example, n 0x28 turns bold and double width on
        // and condensed, tall and underline off; inverse is left as it was.
        estilo_[Condensado] = n & 0x01;
        estilo_[Negrito] = n & 0x08;
        estilo_[Alto] = n & 0x10;
        estilo_[Largo] = n & 0x20;
        estilo_[Sublinhado] = n & 0x80;
    }

    void avancar(int n)  // ESC d: prints the line and feeds n lines
    {
        // A pending line counts as the first feed, so text followed by ESC d 3 gives the text line
        // and two empty ones.
        if (temConteudo()) { fimDeLinha(); --n; }
        for (int k = 0; k < n; ++k) linhas_ << QString();
    }

    void esc()
    {
        const auto c = byte(i_ + 1), n = byte(i_ + 2);
        switch (c) {
        case '@': zerar(); i_ += 2; return;
        case 't': pagina_ = n; i_ += 3; return;
        case 'E': case 'G': estilo_[Negrito] = n & 1; i_ += 3; return;
        case '-': estilo_[Sublinhado] = n & 3; i_ += 3; return;
        case 'M': estilo_[Condensado] = n & 1; i_ += 3; return;
        case '!': modoImpressao(n); i_ += 3; return;
        // Accepts 0 to 2 and also the characters '0' to '2'; for example, n 49 gives 1, centred.
        case 'a': alinhamento_ = (n >= 48 ? n - 48 : n) % 3; i_ += 3; return;
        case 'd': i_ += 3; avancar(n); return;
        case 'p':
            // ESC p m t1 t2 takes five bytes. m 1 or '1' selects the second drawer.
            marcador(n == 1 || n == 49 ? "[GAVETA 2]" : "[GAVETA]");
            i_ += 5;
            return;
        // ESC 2 has no parameter. The group below has one, which is skipped.
        case '2': i_ += 2; return;
        case '3': case 'J': case ' ': case 'R': case 'U': case 'V': case '{': i_ += 3; return;
        default: desconhecido(2); return;
        }
    }

    void gs()
    {
        const auto c = byte(i_ + 1), n = byte(i_ + 2);
        switch (c) {
        case '!':
            // Any multiplier above one counts as on; for example, n 0x11 turns on both double
            // width and double height.
            estilo_[Largo] = (n >> 4) > 0;
            estilo_[Alto] = (n & 0x0F) > 0;
            i_ += 3;
            return;
        case 'B': estilo_[Inverso] = n & 1; i_ += 3; return;
        case 'V': {
            const bool parcial = n == 1 || n == 49 || n == 66;
            marcador(parcial ? "[CORTE PARCIAL]" : "[CORTE]");
            // Forms with n of 65 and above carry one more byte.
            i_ += n >= 65 ? 4 : 3;
            return;
        }
        case '(':
            if (n == 'k') { simbolo(); return; }
            // Other GS ( commands are skipped as 5 bytes plus their pL pH length.
            i_ += 5 + byte(i_ + 3) + 256 * byte(i_ + 4);
            return;
        case 'L': case 'W': i_ += 4; return;
        case 'h': case 'w': case 'H': case 'f': i_ += 3; return;
        default: desconhecido(2); return;
        }
    }

    void dle()
    {
        const auto c = byte(i_ + 1);
        if (c == 0x04) { i_ += 3; return; }     // DLE EOT n: status request
        if (c == 0x14) { i_ += 5; return; }     // DLE DC4 fn m t: real-time pulse
        desconhecido(2);
    }

    // GS ( k pL pH cn fn ...: QR code store (fn 80) and print (fn 81)
    void simbolo()
    {
        const int tamanho = byte(i_ + 3) + 256 * byte(i_ + 4);
        const int cn = byte(i_ + 5), fn = byte(i_ + 6);
        // Stored data starts after cn, fn and m, at i_ + 8, and is the length minus those 3 bytes.
        if (cn == 49 && fn == 80) qr_ = b_.mid(i_ + 8, tamanho - 3);
        // Prints the last stored data, so a print with no store before it gives [QR:].
        if (cn == 49 && fn == 81) marcador("[QR:" + QString::fromUtf8(qr_) + "]", true);
        i_ += 5 + tamanho;
    }
};

} // namespace

QStringList DecodificarEscPos(const QByteArray& bytes)
{
    return Decodificador(bytes).executar();
}
