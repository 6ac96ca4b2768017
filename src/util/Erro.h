#pragma once
// The base of the program's exceptions: the text for the operator plus the
// place that threw it, taken by a defaulted argument at the throw site, so
// a log line says where a failure came from without a debugger.
//
//     class PrinterErro : public Erro { public: using Erro::Erro; };
//     throw PrinterErro("A impressora não respondeu");   // onde() = that line
#include <QString>
#include <source_location>
#include <stdexcept>
#include <string>

class Erro : public std::runtime_error {
public:
    explicit Erro(const std::string& texto, std::source_location onde = std::source_location::current())
        : std::runtime_error(texto), onde_(onde) {}
    explicit Erro(const char* texto, std::source_location onde = std::source_location::current())
        : std::runtime_error(texto), onde_(onde) {}
    explicit Erro(const QString& texto, std::source_location onde = std::source_location::current())
        : std::runtime_error(texto.toStdString()), onde_(onde) {}

    QString texto() const { return QString::fromUtf8(what()); }
    const std::source_location& onde() const { return onde_; }
    // "src/db/Connection.cpp:101 Result Connection::check(PGresult*)"
    QString origem() const;

private:
    std::source_location onde_;
};

// A fault of the program itself (a call out of order), not of the world
// outside: never shown as if the operator could mend it.
class ErroProgramacao : public Erro {
public:
    using Erro::Erro;
};

// The text and, when it has one, the origin of any exception, for a log line.
QString DescreverErro(const std::exception& e);
// The same for the exception being handled, inside a catch (...).
QString DescreverErroAtual();
