#pragma once
// The program's log: every Qt message (each library logs through its own
// category, "pdv.db", "pdv.fiscal.nfce"...) goes to stderr and to a file
// beside the program, log/velmora-pdv.log, owner-only. The file is rotated
// when it passes about 1 MB and the 4 before it are kept, so the log never
// takes more than a few MB of the terminal's disk.
//
//     InstalarRegistro(ctx.pastaPrograma);   // main, once
//     EsconderNoRegistro(senha);             // a secret never reaches a line
#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct OpcoesRegistro {
    qint64 tamanhoMaximo = 1024 * 1024;   // bytes of the current file before it is rotated
    int arquivosAntigos = 4;              // velmora-pdv.log.1 (newest) .. .4
    bool paraStderr = true;               // also to the terminal's stderr
};

// One rotating file, owner-only (folder 0700, files 0600).
class RegistroArquivo {
public:
    RegistroArquivo(const QString& pasta, const QString& nome, OpcoesRegistro opcoes = {});
    ~RegistroArquivo();
    RegistroArquivo(const RegistroArquivo&) = delete;
    RegistroArquivo& operator=(const RegistroArquivo&) = delete;

    bool aberto() const { return fd_ >= 0; }
    // Why it could not be opened, when it could not.
    const QString& erro() const { return erro_; }
    QString caminho() const;
    // Appends one line (the line break is added), rotating first when it
    // would pass the size limit.
    void escrever(const QByteArray& linha);

private:
    bool abrir();
    void girar();

    QString pasta_, nome_;
    OpcoesRegistro opcoes_;
    int fd_ = -1;
    qint64 tamanho_ = 0;
    QString erro_;
};

// Installs the message handler writing to <pastaPrograma>/log/velmora-pdv.log
// and stderr. False when the file cannot be opened (the messages still go to
// stderr; erroRegistro() says why).
bool InstalarRegistro(const QString& pastaPrograma, OpcoesRegistro opcoes = {});
// Puts Qt's own handler back and closes the file.
void DesinstalarRegistro();
QString erroRegistro();
// A text that must never be written as it is (a password, the CSC, a client
// secret): from now on every line has it replaced by "***". Short texts
// (under 4 characters) are not taken: they would blank ordinary words.
void EsconderNoRegistro(const QString& segredo);

// The line as written: "2024-05-02 14:03:11.204 W pdv.db: texto".
QByteArray FormatarLinhaRegistro(QtMsgType tipo, const char* categoria, const QString& texto);
