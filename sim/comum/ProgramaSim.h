#pragma once
// The simulator programs' command line and their stop signals.
#include <QString>
#include <csignal>

// "--opcao valor" arguments, one option at a time.
class ArgumentosSim {
public:
    ArgumentosSim(int argc, char** argv) : argc_(argc), argv_(argv) {}
    // Moves to the next option; false after the last.
    bool proximo();
    const QString& opcao() const { return opcao_; }
    // The current option's value (the next argument). Throws
    // std::runtime_error "falta o valor de <opcao>".
    QString valor();

private:
    int argc_;
    char** argv_;
    int i_ = 0;
    QString opcao_;
};

// SIGINT and SIGTERM blocked from construction on, in this thread and the
// threads it starts after, so that only esperar() takes them. Build it before
// starting the service threads.
class SinaisDeFim {
public:
    SinaisDeFim();
    // Waits for one of them; returns its number.
    int esperar();

private:
    sigset_t sinais_;
};
